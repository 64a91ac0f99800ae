#include "platform/service/service_switches.h"

#include "platform/code_page.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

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

bool Installing(TServiceControl control)
{
    return control == TServiceControl::Install || control == TServiceControl::Reinstall ||
           control == TServiceControl::Uninstall;
}

} // namespace

TServiceSwitches ParseServiceSwitches(const QStringList& arguments)
{
    TServiceSwitches switches;
    for (const QString& argument : arguments.mid(1)) {
        if (argument.size() < 2 || (argument.front() != '-' && argument.front() != '/')) {
            continue;
        }
        const QString body = argument.mid(1);
        const qsizetype colon = body.indexOf(':');
        const QString name = (colon < 0 ? body : body.left(colon)).toLower();
        if (colon >= 0) {
            if (name == QLatin1StringView("startedbyscm")) {
                switches.StartedByScm = body.mid(colon + 1);
            }
            continue;
        }
        if (name == QLatin1StringView("debug")) {
            switches.Debug = true;
            continue;
        }
        const auto known = std::find_if(ControlNames.begin(), ControlNames.end(),
                                        [&name](const auto& entry) { return entry.first == name; });
        if (known != ControlNames.end()) {
            switches.Controls.push_back(known->second);
        }
    }
    return switches;
}

bool IsServiceRun(const TServiceSwitches& switches, const std::string& startIdentifier)
{
    if (switches.StartedByScm &&
        switches.StartedByScm->compare(AnsiToQString(startIdentifier), Qt::CaseInsensitive) == 0) {
        return true;
    }
    return switches.Debug && std::none_of(switches.Controls.begin(), switches.Controls.end(), Installing);
}

bool IsServiceRun(const QStringList& arguments, const std::string& startIdentifier)
{
    return IsServiceRun(ParseServiceSwitches(arguments), startIdentifier);
}
