/*
 * Turns the command line into TServiceSwitches and judges them. TakeSwitch either takes each
 * argument after the program name as a framework switch or it lands in Unknown. CommandLineRefusal
 * refuses remote forms first and unknown arguments next. IsServiceRun decides from the switches
 * whether the process runs as the service.
 */
#include "platform/service/service_switches.h"

#include "platform/code_page.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Looked up by the lowered name, so "-Start" and "/START" both give Start.
const std::array<std::pair<QLatin1StringView, TServiceControl>, 8> ControlNames = {{
    {QLatin1StringView("install"), TServiceControl::Install},
    {QLatin1StringView("reinstall"), TServiceControl::Reinstall},
    {QLatin1StringView("uninstall"), TServiceControl::Uninstall},
    {QLatin1StringView("start"), TServiceControl::Start},
    {QLatin1StringView("stop"), TServiceControl::Stop},
    {QLatin1StringView("pause"), TServiceControl::Pause},
    {QLatin1StringView("restart"), TServiceControl::Restart},
    {QLatin1StringView("continue"), TServiceControl::Continue},
}};

// The controls that change the unit; with any of them, -debug makes no service run.
bool Installing(TServiceControl control)
{
    return control == TServiceControl::Install || control == TServiceControl::Reinstall ||
           control == TServiceControl::Uninstall;
}

bool IsRemoteName(const QString& name)
{
    return name == QLatin1StringView("remote") || name == QLatin1StringView("computer") ||
           name == QLatin1StringView("path");
}

// True when the argument is one of the framework's switches, which it then enters into the switches.
bool TakeSwitch(const QString& argument, TServiceSwitches& switches)
{
    // A lone "-" or "/", or an argument not starting with one, is no switch.
    if (argument.size() < 2 || (argument.front() != '-' && argument.front() != '/')) {
        return false;
    }
    const QString body = argument.mid(1);
    const qsizetype colon = body.indexOf(':');
    // Cut at the first colon and lowered: "/StartedBySCM:abc" gives the name "startedbyscm", and
    // body.mid gives the value "abc".
    const QString name = (colon < 0 ? body : body.left(colon)).toLower();
    if (IsRemoteName(name)) {
        switches.Remote << argument;
        return true;
    }
    // Of the switches with a value only startedbyscm is known; any other, such as "-start:x",
    // lands in Unknown.
    if (colon >= 0) {
        if (name != QLatin1StringView("startedbyscm")) {
            return false;
        }
        // A repeated startedbyscm keeps the last value.
        switches.StartedByScm = body.mid(colon + 1);
        return true;
    }
    if (name == QLatin1StringView("debug")) {
        switches.Debug = true;
        return true;
    }
    const auto known = std::find_if(ControlNames.begin(), ControlNames.end(),
                                    [&name](const auto& entry) { return entry.first == name; });
    if (known == ControlNames.end()) {
        return false;
    }
    // Repeats are kept: "-start -start" gives Start twice.
    switches.Controls.push_back(known->second);
    return true;
}

} // namespace

TServiceSwitches ParseServiceSwitches(const QStringList& arguments)
{
    TServiceSwitches switches;
    for (const QString& argument : arguments.mid(1)) {
        if (!TakeSwitch(argument, switches)) {
            switches.Unknown << argument;
        }
    }
    return switches;
}

std::string CommandLineRefusal(const TServiceSwitches& switches, const std::string& programName)
{
    // Only the first remote or unknown argument is named.
    if (!switches.Remote.isEmpty()) {
        return programName + ": " + QStringToAnsi(switches.Remote.front()) +
               ": acting on another computer's service is not built on this system; the service is "
               "controlled on the computer it runs on\n";
    }
    if (switches.Unknown.isEmpty()) {
        return {};
    }
    return programName + ": unknown argument \"" + QStringToAnsi(switches.Unknown.front()) + "\"\n" +
           "Usage: " + programName +
           " [-install | -reinstall | -uninstall | -start | -stop | -restart | -pause | -continue | -debug]\n"
           "Without a switch the generator runs as a desktop program; -debug runs the service in the "
           "foreground.\nSwitches begin with \"-\" or \"/\" and match in any case.\n";
}

bool IsServiceRun(const TServiceSwitches& switches, const std::string& startIdentifier)
{
    // A bare "-startedbyscm" has no colon, lands in Unknown, and never makes a service run.
    if (switches.StartedByScm &&
        switches.StartedByScm->compare(AnsiToQString(startIdentifier), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // "-debug -start" runs the service; "-debug -install" does not.
    return switches.Debug && std::none_of(switches.Controls.begin(), switches.Controls.end(), Installing);
}

bool IsServiceRun(const QStringList& arguments, const std::string& startIdentifier)
{
    return IsServiceRun(ParseServiceSwitches(arguments), startIdentifier);
}
