#pragma once

#include "platform/service/service_switches.h"

#include <QStringList>
#include <memory>
#include <string>

class TService;
class TStopSignals;

// The service framework's application object. Made first in the program, it reads the command line;
// when the process runs as the service it holds the system's stop requests back for the service thread.
class TServiceApplication
{
public:
    TServiceApplication(const QStringList& arguments, const std::string& startIdentifier);
    ~TServiceApplication();
    TServiceApplication(const TServiceApplication&) = delete;
    TServiceApplication& operator=(const TServiceApplication&) = delete;

    bool IsServiceRun() const { return serviceRun_; }
    // True when the command line asks to install or control the service, which shows no window.
    bool ControlsService() const { return !switches_.Controls.empty(); }
    const std::string& StartIdentifier() const { return startIdentifier_; }

    // Carries out the control switches and returns their exit code; else runs the event loop until the
    // program ends, in service mode with the service's handlers on the service thread, which begins
    // once the events posted before this call have been handled; a service that set its ErrCode ends the
    // program with that code.
    int Run(TService& service);

private:
    int RunControls(const TService& service) const;
    int RunService(TService& service);

    const TServiceSwitches switches_;
    const std::string startIdentifier_;
    const bool serviceRun_ = false;
    std::unique_ptr<TStopSignals> stopSignals_;
};
