#include "engine/form_main.h"
#include "engine/info_log.h"
#include "engine/release.h"
#include "platform/desktop/application_events.h"
#include "platform/exception.h"
#include "settings/form_settings.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QSessionManager>
#include <QTimer>
#include <iostream>

void TFormMain::BindApplicationEvents()
{
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { WMQueryEndSession(); }, Qt::DirectConnection);
    auto* application = qobject_cast<TApplicationEvents*>(QCoreApplication::instance());
    if (application == nullptr) {
        return;
    }
    application->OnException = [this](const std::exception_ptr& error) { ApplicationEventsException(error); };
    connect(application, &TApplicationEvents::quitEvent, this, &TFormMain::WMEndSession);
}

void TFormMain::ApplicationEventsException(const std::exception_ptr& error)
{
    AddInfoLog(0, lkLongTime, "General Exception - " + ExceptionText(error));
}

void TFormMain::StopFailed(const std::exception_ptr& error, const std::string& speaker)
{
    ApplicationEventsException(error);
    std::cerr << speaker << ": " << StopFailedText(error) << std::endl;
    stopFailed_ = true;
}

std::string TFormMain::StopFailedText(const std::exception_ptr& error)
{
    return "the stop failed, the channels' counters are not saved: " + ExceptionText(error);
}

void TFormMain::OfferSaveAgain()
{
    doStop->setEnabled(countersUnsaved_);
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    event->ignore();
    try {
        FormClose();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        StopFailed(error, ProgramName);
        // The user's first close whose stop fails leaves the window open, with Stop to try the save again
        // once there is room; a further close, or one the system asks for, ends the program all the same.
        // A desktop user reads the log, not standard error: the log says why the window stays.
        if (!endRequested_ && !closeRefused_) {
            closeRefused_ = true;
            AddInfoLog(0, lkLongTime,
                       "Pylfex Close Refused - " + StopFailedText(error) +
                           "; Stop tries the save again, a further close ends the program without them");
            OfferSaveAgain();
            return;
        }
        CloseInfoLog();
        MainTimer->stop();
    }
    event->accept();
    formClosed_ = true;
    emit closed();
}

void TFormMain::FormClose()
{
    StopAllStreams();
    CloseInfoLog();
    MainTimer->stop();
}

void TFormMain::FormDestroy()
{
    try {
        StopAllStreams();
    } catch (...) {
        ApplicationEventsException(std::current_exception()); // nothing may leave the destructor
    }
    CloseInfoLog();
    MainTimer->stop();
    // What no stop freed: the objects of a load that no start followed, or of a stop that failed.
    FreeChannelObjects();
}

TFormMain::~TFormMain()
{
    FormDestroy();
    if (auto* application = qobject_cast<TApplicationEvents*>(QCoreApplication::instance())) {
        application->OnException = nullptr;
    }
}

void TFormMain::CloseForSystem(const char* line)
{
    if (formClosed_) {
        return;
    }
    AddInfoLog(0, lkLongTime, line);
    endRequested_ = true;
    // Nobody may be there to answer its question, and the program must end all the same.
    if (settingsWindow_ != nullptr && settingsWindow_->CloseAbandoningChanges()) {
        AddInfoLog(0, lkLongTime, "Unsaved Settings Changes Abandoned");
    }
    close();
}

void TFormMain::WMQueryEndSession()
{
    CloseForSystem("Pylfex Desktop Session About to End");
}

void TFormMain::WMEndSession()
{
    CloseForSystem("Pylfex Desktop Session Ending");
}

void TFormMain::WMQuit()
{
    CloseForSystem("Pylfex External Quit Application");
}
