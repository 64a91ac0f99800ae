#include "engine/serv_form.h"

#include "engine/form_main.h"
#include "engine/info_log.h"
#include "engine/release.h"
#include "helpers/dated_log_line.h"
#include "helpers/general.h"
#include "helpers/tick_targets.h"
#include "platform/exception.h"
#include "platform/service/service_application.h"
#include "platform/service/systemd_unit.h"

#include <chrono>
#include <exception>
#include <thread>

namespace {

constexpr std::chrono::milliseconds StopWaitStep(10);

} // namespace

std::string StartIdentifier()
{
    return std::string(StartedByScm) + "-ServForm";
}

void ServiceLog(const std::string& text)
{
    AppendDatedLogLine("\"pylfex5-\"yyyymmdd\".log\"", text);
}

TServForm::TServForm(const TServiceApplication& application, QObject* parent) : TService(parent)
{
    setObjectName("ServForm");
    ServiceCreate(application);
}

TServForm::~TServForm()
{
    // The service thread ends before the log it writes to is closed for the last time.
    EndServiceThread();
    CloseInfoLog();
}

void TServForm::SetFormMain(TFormMain* formMain)
{
    formMain_ = formMain;
}

void TServForm::ServiceCreate(const TServiceApplication& application)
{
    serviceMode_ = application.IsServiceRun();
    if (serviceMode_) {
        ServiceLog("Service Create");
    }
    const std::string startIdentifier = application.StartIdentifier();
    Description = ReleaseBanner;
    ServiceName = "Pylfex5Service";
    DisplayName = "Pylfex5 Service";
    if (serviceMode_) {
        ServiceLog("Service VerFlag=" + BoolText(serviceMode_) + " - " + startIdentifier);
    }
}

void TServForm::ServiceExecute()
{
    if (serviceMode_) {
        ServiceLog("Service Execute");
    }
    TService::ServiceExecute();
    CloseInfoLog();
}

void TServForm::ServiceStart()
{
    if (serviceMode_) {
        ServiceLog("Service Start");
    }
}

void TServForm::ServiceStop()
{
    StopEvent("Service Stop", "Stop");
}

void TServForm::ServiceShutdown()
{
    StopEvent("Service Shutdown", "Shutdown");
}

void TServForm::StopEvent(const std::string& serviceLogText, const std::string& eventName)
{
    if (serviceMode_) {
        ServiceLog(serviceLogText);
    }
    if (!formMain_) {
        return;
    }
    formMain_->AddInfoLog(0, lkDateTime, "Pylfex Service " + eventName + " Event Begin");
    StopStreamsAndWait();
    formMain_->AddInfoLog(0, lkDateTime, "Pylfex Service " + eventName + " Event Finish\r\n");
    formMain_->CloseInfoLog();
}

// Asks the main thread to stop all streams, which saves the counters, and waits until it has done so,
// or until the stop's time is up when the main thread does not come to it, or until the program ends
// by itself, whose window close stops the streams. A stop that fails (its counters cannot be saved)
// is over all the same: it is logged, and the program's exit code tells systemd that the stop failed.
void TServForm::StopStreamsAndWait()
{
    TFormMain* formMain = formMain_;
    formMain->ServStopDone = false;
    QMetaObject::invokeMethod(
        formMain,
        [this, formMain] {
            try {
                formMain->StopAllStreams();
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                formMain->StopFailed(error, ServiceName);
                if (serviceMode_) {
                    ServiceLog("Service Stop Failed - " + ExceptionText(error));
                }
                SetErrCode(StopFailedExitCode);
            }
            formMain->ServStopDone = true;
        },
        Qt::QueuedConnection);
    const TTickValue target = TickAfterSecs(ServiceStopWaitSecs);
    while (!formMain->ServStopDone && !EndRequested() && !TickReached(target)) {
        std::this_thread::sleep_for(StopWaitStep);
    }
}

void TServForm::CloseInfoLog()
{
    if (formMain_) {
        formMain_->CloseInfoLog();
    }
}
