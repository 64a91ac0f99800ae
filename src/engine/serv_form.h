#pragma once

#include "platform/service/service.h"

#include <QPointer>
#include <string>

class TFormMain;
class TServiceApplication;

// The fixed start marker of the service; the installed service's command line carries
// "/startedbyscm:" + StartIdentifier().
inline constexpr const char* StartedByScm = "5A0C17E2-9D43B6F1";
std::string StartIdentifier();

// Daily service log, one "hh:nn:ss text" line per event.
void ServiceLog(const std::string& text);

// The service object; made before the main window, it fixes ServiceMode. Its handlers only log; the
// stop and shutdown ask the main window to stop all streams and wait for that, bounded. A stop that
// fails sets the service's ErrCode to StopFailedExitCode.
class TServForm : public TService
{
    Q_OBJECT

public:
    explicit TServForm(const TServiceApplication& application, QObject* parent = nullptr);
    ~TServForm() override;

    bool ServiceMode() const { return serviceMode_; }

    // The main window whose streams the stop handlers stop and whose log they write.
    void SetFormMain(TFormMain* formMain);

protected:
    void ServiceExecute() override;
    void ServiceStart() override;
    void ServiceStop() override;
    void ServiceShutdown() override;

private:
    void ServiceCreate(const TServiceApplication& application);
    void StopEvent(const std::string& serviceLogText, const std::string& eventName);
    void StopStreamsAndWait();
    void CloseInfoLog();

    bool serviceMode_ = false;
    QPointer<TFormMain> formMain_;
};
