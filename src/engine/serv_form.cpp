#include "engine/serv_form.h"

#include "engine/release.h"
#include "helpers/dated_log_line.h"
#include "helpers/general.h"
#include "platform/code_page.h"

#include <optional>

namespace {

// The switch's name and value ("startedbyscm:x" gives "startedbyscm" and "x"), or nothing for an argument
// that is no switch.
std::optional<std::pair<QString, QString>> SwitchOf(const QString& argument)
{
    if (argument.size() < 2 || (argument.front() != '-' && argument.front() != '/')) {
        return std::nullopt;
    }
    const QString body = argument.mid(1);
    const qsizetype colon = body.indexOf(':');
    if (colon < 0) {
        return std::make_pair(body.toLower(), QString());
    }
    return std::make_pair(body.left(colon).toLower(), body.mid(colon + 1));
}

} // namespace

std::string StartIdentifier()
{
    return std::string(StartedByScm) + "-ServForm";
}

bool IsServiceRun(const QStringList& arguments, const std::string& startIdentifier)
{
    bool debug = false;
    bool installing = false;
    for (const QString& argument : arguments.mid(1)) {
        const auto sw = SwitchOf(argument);
        if (!sw) {
            continue;
        }
        const auto& [name, value] = *sw;
        if (name == "startedbyscm" &&
            value.compare(AnsiToQString(startIdentifier), Qt::CaseInsensitive) == 0) {
            return true;
        }
        debug = debug || name == "debug";
        installing = installing || name == "install" || name == "reinstall" || name == "uninstall";
    }
    return debug && !installing;
}

void ServiceLog(const std::string& text)
{
    AppendDatedLogLine("\"pylfex5-\"yyyymmdd\".log\"", text);
}

TServForm::TServForm(const QStringList& arguments, QObject* parent) : QObject(parent)
{
    setObjectName("ServForm");
    ServiceCreate(arguments);
}

void TServForm::ServiceCreate(const QStringList& arguments)
{
    const std::string startIdentifier = StartIdentifier();
    serviceMode_ = IsServiceRun(arguments, startIdentifier);
    if (serviceMode_) {
        ServiceLog("Service Create");
    }
    Description = ReleaseBanner;
    ServiceName = "Pylfex5Service";
    DisplayName = "Pylfex5 Service";
    if (serviceMode_) {
        ServiceLog("Service VerFlag=" + BoolText(serviceMode_) + " - " + startIdentifier);
    }
}
