/*
 * Keeps a window's geometry as four integers in an INI section. A restored rectangle is passed
 * through PlacedOnScreens against the available areas of all screens before the window is moved.
 */
#include "settings/window_place.h"

#include "settings/ini_file.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <algorithm>

void ReadWindowPlace(const TIniFile& ini, const char* section, QWidget& window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen != nullptr ? screen->geometry().size() : window.size();
    // The defaults centre the window: on a 1920-wide screen, an 800-wide window gets a left of
    // 560.
    const int top = ini.ReadInteger(section, "Top", (screenSize.height() - window.height()) / 2);
    const int left = ini.ReadInteger(section, "Left", (screenSize.width() - window.width()) / 2);
    const int width = ini.ReadInteger(section, "Width", window.width());
    const int height = ini.ReadInteger(section, "Height", window.height());
    QList<QRect> screens;
    for (const QScreen* each : QGuiApplication::screens()) {
        screens.append(each->availableGeometry());
    }
    // Only the position is corrected; the stored width and height are applied as read.
    window.move(PlacedOnScreens(QRect(left, top, width, height), screens).topLeft());
    window.resize(width, height);
}

void WriteWindowPlace(TIniFile& ini, const char* section, const QWidget& window)
{
    ini.WriteInteger(section, "Top", window.pos().y());
    ini.WriteInteger(section, "Left", window.pos().x());
    ini.WriteInteger(section, "Width", window.width());
    ini.WriteInteger(section, "Height", window.height());
}

QRect PlacedOnScreens(const QRect& place, const QList<QRect>& screens)
{
    QRegion covered;
    for (const QRect& screen : screens) {
        covered += screen;
    }
    // Subtracting the union of the screens from the place leaves nothing exactly when the screens
    // cover all of it.
    if (screens.isEmpty() || QRegion(place).subtracted(covered).isEmpty()) {
        return place;
    }
    const QRect* target = &screens.front();
    qint64 mostHeld = 0;
    for (const QRect& screen : screens) {
        const QRect held = screen.intersected(place);
        const qint64 area = static_cast<qint64>(held.width()) * held.height();
        if (area > mostHeld) {
            mostHeld = area;
            target = &screen;
        }
    }
    // The right-edge clamp comes first and the left-edge clamp wins, so a 1000-wide place at x=900
    // on a screen spanning 0..799 gets min(900, -200) = -200, then max(0, -200) = 0.
    const int left = std::max(target->left(), std::min(place.left(), target->right() + 1 - place.width()));
    const int top = std::max(target->top(), std::min(place.top(), target->bottom() + 1 - place.height()));
    return QRect(QPoint(left, top), place.size());
}
