#include "engine/about_box.h"
#include "engine/form_main.h"
#include "engine/info_log.h"
#include "platform/code_page.h"
#include "platform/desktop/help.h"

#include <QGuiApplication>
#include <QStatusBar>
#include <QWindowStateChangeEvent>

bool TFormMain::WindowShown() const
{
    return isVisible() && !isMinimized();
}

void TFormMain::mPylfexClick()
{
    // Without a tray Hide only minimizes, and the window manager may bring the window back by itself:
    // it is shown then, but still counts as coming back.
    if (WindowShown() && !putAway_) {
        return;
    }
    putAway_ = false;
    if (!WindowShown()) {
        show();
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    AddInfoLog(0, lkLongTime, "Pylfex Restored");
    // The offscreen platform has no window order to change.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        raise();
        activateWindow();
    }
}

void TFormMain::doHideClick()
{
    if (!SystemTrayAvailable() && !isMinimized()) {
        showMinimized(); // the minimize handler logs, and leaves the window on the taskbar
        return;
    }
    AddInfoLog(0, lkLongTime, "Pylfex Minimised");
    putAway_ = true;
    if (SystemTrayAvailable()) {
        hide();
    }
}

void TFormMain::TrayIconClick()
{
    if (WindowShown()) {
        doHideClick();
    } else {
        mPylfexClick();
    }
}

void TFormMain::TrayIconDblClick()
{
    TrayIconClick();
}

void TFormMain::ApplicationEventsMinimize()
{
    if (isMinimized()) {
        doHideClick();
    }
}

void TFormMain::ApplicationEventsRestore()
{
    mPylfexClick();
}

void TFormMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) {
        return;
    }
    const bool wasMinimized = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
    if (isMinimized() && !wasMinimized) {
        // Hidden once the window system has finished minimizing it.
        QMetaObject::invokeMethod(this, &TFormMain::ApplicationEventsMinimize, Qt::QueuedConnection);
    } else if (!isMinimized() && wasMinimized) {
        ApplicationEventsRestore();
    }
}

void TFormMain::doHelpClick()
{
    std::string errorText;
    if (!OpenHelpTopic(HelpFile, HelpTopic, errorText)) {
        Status->showMessage(AnsiToQString(errorText));
    }
}

void TFormMain::doAboutClick()
{
    TAboutBox aboutBox(this);
    aboutBox.move(pos());
    aboutBox.exec();
}

void TFormMain::doExitClick()
{
    close();
}
