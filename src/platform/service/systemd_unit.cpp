/*
 * Builds the text of a service's systemd unit and the path it is written to, under a folder an
 * environment variable can replace.
 */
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
    // Only a path with a space is quoted; the characters UnitCarries refuses never reach here, so
    // the quotes need no escaping.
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
    // Both paths are checked, though only the program path may be quoted.
    if (!UnitCarries(service.ProgramPath) || !UnitCarries(service.WorkingFolder)) {
        return {};
    }
    // StartArguments follow after one space as given, unchecked; TimeoutStopSec comes to 135.
    const std::string lines[] = {
        "[Unit]",
        "Description=" + service.Description,
        "",
        "[Service]",
        "Type=simple",
        "ExecStart=" + ExecutablePath(service.ProgramPath) + " " + service.StartArguments,
        "WorkingDirectory=" + service.WorkingFolder,
        "Restart=on-failure",
        "RestartSec=2",
        "TimeoutStopSec=" + std::to_string(ServiceStopTimeoutSecs),
        "LimitNOFILE=" + std::to_string(ServiceOpenFileLimit),
        "",
        "[Install]",
        "WantedBy=multi-user.target",
    };
    // Every line ends with a newline, the last included; the empty entries make the blank lines
    // between sections.
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}
