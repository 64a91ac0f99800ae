#pragma once

#include <QList>
#include <QRect>

class QWidget;
class TIniFile;

// A window's place in a section of the settings file: "Top", "Left", "Width" and "Height" in pixels. A
// missing place centres the window on the screen at its own size; a place that lies off the screens is
// brought back onto them.
void ReadWindowPlace(const TIniFile& ini, const char* section, QWidget& window);
void WriteWindowPlace(TIniFile& ini, const char* section, const QWidget& window);

// The place as it is when the screens (their usable areas) hold all of it; otherwise moved, at its size,
// into the screen that holds the most of it, or into the first screen when none holds any. A window
// larger than that screen keeps its top-left corner on it, so that its title and its left side are seen.
QRect PlacedOnScreens(const QRect& place, const QList<QRect>& screens);
