#include "platform/qt_options.h"

#include <algorithm>
#include <iterator>

namespace {

// Options followed by their value as the next argument.
const QLatin1StringView ValueOptions[] = {
    QLatin1StringView("platform"),        QLatin1StringView("platformpluginpath"),
    QLatin1StringView("platformtheme"),   QLatin1StringView("plugin"),
    QLatin1StringView("display"),         QLatin1StringView("geometry"),
    QLatin1StringView("qwindowgeometry"), QLatin1StringView("qwindowicon"),
    QLatin1StringView("qwindowtitle"),    QLatin1StringView("session"),
    QLatin1StringView("style"),           QLatin1StringView("stylesheet"),
    QLatin1StringView("qmljsdebugger"),
};

// Options that also take their value joined by "=", as "-style=Fusion".
const QLatin1StringView JoinedOptions[] = {
    QLatin1StringView("plugin"),     QLatin1StringView("session"),       QLatin1StringView("style"),
    QLatin1StringView("stylesheet"), QLatin1StringView("qmljsdebugger"),
};

// Options without a value.
const QLatin1StringView FlagOptions[] = {
    QLatin1StringView("reverse"), QLatin1StringView("widgetcount"), QLatin1StringView("nograb"),
    QLatin1StringView("dograb"),  QLatin1StringView("sync"),
};

template <std::size_t Count> bool Holds(const QLatin1StringView (&names)[Count], QStringView name)
{
    return std::any_of(std::begin(names), std::end(names),
                       [name](QLatin1StringView known) { return name == known; });
}

// The name after "-", or after "--", which Qt reads alike; empty for an argument that is no option.
QStringView OptionName(const QString& argument)
{
    if (argument.startsWith(QLatin1StringView("--"))) {
        return QStringView(argument).mid(2);
    }
    return argument.startsWith('-') ? QStringView(argument).mid(1) : QStringView();
}

} // namespace

QStringList WithoutQtOptions(const QStringList& arguments)
{
    QStringList kept = arguments.mid(0, 1);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const QStringView name = OptionName(argument);
        const qsizetype equals = name.indexOf('=');
        if (Holds(FlagOptions, name) || (equals > 0 && Holds(JoinedOptions, name.left(equals)))) {
            continue;
        }
        if (Holds(ValueOptions, name) && i + 1 < arguments.size()) {
            ++i; // and its value
            continue;
        }
        kept << argument;
    }
    return kept;
}
