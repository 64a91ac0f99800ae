#pragma once

#include <QIcon>
#include <QPixmap>

// The program's own pictures, drawn at run time so that no image file has to travel with the program.

// The tray icon and window icon: three lines streaming to the right.
QIcon StreamsPicture();
// Progress list pictures: a channel that sends (green, running) and one that is stopped (grey, halted).
QIcon SendingPicture();
QIcon StoppedPicture();
// The about window's product picture.
QPixmap ProductPicture(int width, int height);
