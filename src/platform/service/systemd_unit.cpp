#include "platform/service/systemd_unit.h"

#include <QByteArray>
#include <algorithm>

namespace {

// systemd expands "%" and "$", and reads quotes, backslashes and line ends itself.
bool UnitCarries(const std::string& path)
{
    return std::none_of(path.begin(), path.end(), [](unsigned char c) {
        return c < 32 || c == 127 || c == '%' || c == '$' || c == '"' || c == '\'' || c == '\\';
    });
}

std::string ExecutablePath(const std::string& path)
{
    return path.find(' ') == std::string::npos ? path : '"' + path + '"';
}

} // namespace

std::string UnitFolder()
{
    const QByteArray folder = qgetenv("PYLFEX5_UNIT_DIR");
    return folder.isEmpty() ? std::string("/etc/systemd/system") : folder.toStdString();
}

std::string UnitFilePath(const std::string& serviceName)
{
    return UnitFolder() + "/" + serviceName + ".service";
}

std::string SystemdUnitText(const TServiceDefinition& service)
{
    if (!UnitCarries(service.ProgramPath) || !UnitCarries(service.WorkingFolder)) {
        return {};
    }
    return "[Unit]\n"
           "Description=" + service.Description + "\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "ExecStart=" + ExecutablePath(service.ProgramPath) + " " + service.StartArguments + "\n"
           "WorkingDirectory=" + service.WorkingFolder + "\n"
           "Restart=on-failure\n"
           "RestartSec=2\n"
           "TimeoutStopSec=" + std::to_string(ServiceStopTimeoutSecs) + "\n"
           "LimitNOFILE=" + std::to_string(ServiceOpenFileLimit) + "\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}
