/*
 * Judges visibility only by the name of Qt's platform plugin.
 */
#include "platform/desktop/screen.h"

#include <QGuiApplication>

bool WindowsOnScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}
