#include "settings/window_place.h"

#include "settings/ini_file.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void ReadWindowPlace(const TIniFile& ini, const char* section, QWidget& window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen != nullptr ? screen->geometry().size() : window.size();
    const int top = ini.ReadInteger(section, "Top", (screenSize.height() - window.height()) / 2);
    const int left = ini.ReadInteger(section, "Left", (screenSize.width() - window.width()) / 2);
    const int width = ini.ReadInteger(section, "Width", window.width());
    const int height = ini.ReadInteger(section, "Height", window.height());
    window.move(left, top);
    window.resize(width, height);
}

void WriteWindowPlace(TIniFile& ini, const char* section, const QWidget& window)
{
    ini.WriteInteger(section, "Top", window.pos().y());
    ini.WriteInteger(section, "Left", window.pos().x());
    ini.WriteInteger(section, "Width", window.width());
    ini.WriteInteger(section, "Height", window.height());
}
