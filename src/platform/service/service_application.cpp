/*
 * Chooses how the program runs from its command line. Control switches are carried out through
 * systemd. A service run starts the service thread from the event loop. Otherwise only the event
 * loop runs. The constructor holds the stop signals back only for a service run.
 */
#include "platform/service/service_application.h"

#include "platform/service/service.h"
#include "platform/service/service_control.h"
#include "platform/service/stop_signals.h"
#include "platform/service/systemctl.h"

#include <QCoreApplication>
#include <filesystem>
#include <iostream>

TServiceApplication::TServiceApplication(const QStringList& arguments, const std::string& startIdentifier)
    : switches_(ParseServiceSwitches(arguments)), startIdentifier_(startIdentifier),
      serviceRun_(::IsServiceRun(switches_, startIdentifier))
{
    if (serviceRun_) {
        stopSignals_ = std::make_unique<TStopSignals>();
    }
}

TServiceApplication::~TServiceApplication() = default;

int TServiceApplication::Run(TService& service)
{
    if (ControlsService()) {
        return RunControls(service);
    }
    return serviceRun_ ? RunService(service) : QCoreApplication::exec();
}

int TServiceApplication::RunControls(const TService& service) const
{
    std::error_code error;
    // The unit's ExecStart and working folder come from the running program's resolved path.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::cerr << "Cannot find the program's own path: " << error.message() << std::endl;
        return 1;
    }
    const TServiceDefinition definition{service.ServiceName, service.Description, program.string(),
                                        "/startedbyscm:" + startIdentifier_, program.parent_path().string()};
    return CarryOutServiceControls(switches_.Controls, definition, std::cout, std::cerr);
}

int TServiceApplication::RunService(TService& service)
{
    // Queued, so the thread begins only once exec runs and the earlier posted events are handled.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, &service] { service.BeginServiceThread(*stopSignals_, SystemGoingDown); },
        Qt::QueuedConnection);
    const int exitCode = QCoreApplication::exec();
    // The thread is joined before its ErrCode is read.
    service.EndServiceThread();
    // A nonzero ErrCode wins: ErrCode 3 with exit code 0 gives 3.
    return service.ErrCode() != 0 ? service.ErrCode() : exitCode;
}
