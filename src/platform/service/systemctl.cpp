/*
 * Runs systemctl as a child program: CallSystemctl for control commands and SystemGoingDown to
 * read the system's state.
 */
#include "platform/service/systemctl.h"

#include "platform/service/program_run.h"
#include "platform/service/systemd_unit.h"

#include <QByteArray>

namespace {

// A stop through systemctl lasts as long as the service's stop may take.
constexpr std::chrono::seconds ControlBound(ServiceStopTimeoutSecs + 30);
// ControlBound comes to 165 s: ServiceStopTimeoutSecs of 135 plus 30.
constexpr std::chrono::seconds StateBound(3);

// {"enable", "gen.service"} gives "enable gen.service".
std::string Joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

} // namespace

std::string SystemctlPath()
{
    const QByteArray standIn = qgetenv("PYLFEX5_SYSTEMCTL");
    return standIn.isEmpty() ? std::string("systemctl") : standIn.toStdString();
}

std::string CallSystemctl(const std::vector<std::string>& arguments)
{
    const TProgramResult result = RunProgram(SystemctlPath(), arguments, ControlBound, false);
    const std::string call = "systemctl " + Joined(arguments);
    if (!result.Started) {
        return "Cannot run " + call + ": " + result.Error;
    }
    if (!result.Finished) {
        return call + " gave " + result.Error;
    }
    if (result.ExitCode != 0) {
        return call + " failed with exit code " + std::to_string(result.ExitCode);
    }
    return {};
}

bool SystemGoingDown()
{
    // A query cut off at the bound, or any other state, counts as no shutdown.
    const TProgramResult result = RunProgram(SystemctlPath(), {"is-system-running"}, StateBound, true);
    return result.Finished && result.Output.starts_with("stopping");
}
