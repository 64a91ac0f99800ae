/*
 * Tests WithoutQtOptions, which removes Qt's own command-line options and their values from an
 * argument list. Every other argument is kept in order, including the program name.
 */
#include "platform/qt_options.h"

#include <gtest/gtest.h>

namespace {

TEST(QtOptions, QtsOwnOptionsAndTheirValuesAreTakenOffAndNothingElse)
{
    const struct
    {
        QStringList arguments;
        QStringList left;
    } cases[] = {
        {{"pylfex5"}, {"pylfex5"}},
        {{"pylfex5", "-platform", "offscreen", "-debug"}, {"pylfex5", "-debug"}},
        {{"pylfex5", "--platform", "xcb:nodesktop", "--display", ":3", "-install"}, {"pylfex5", "-install"}},
        {{"pylfex5", "-platformpluginpath", "/p", "-platformtheme", "gtk3", "-plugin", "evdev"}, {"pylfex5"}},
        {{"pylfex5", "-plugin=evdev", "-session=s1", "--session", "s2"}, {"pylfex5"}},
        {{"pylfex5", "-style", "Fusion", "-style=Windows", "--stylesheet", "a.qss", "-stylesheet=b.qss"},
         {"pylfex5"}},
        {{"pylfex5", "-geometry", "10x10", "-qwindowgeometry", "20x20+1+1", "-qwindowicon", "i.png",
          "-qwindowtitle", "Title"},
         {"pylfex5"}},
        {{"pylfex5", "-reverse", "--widgetcount", "-nograb", "-dograb", "-sync"}, {"pylfex5"}},
        {{"pylfex5", "-qmljsdebugger=port:1234", "-qmljsdebugger", "port:5"}, {"pylfex5"}},
        // A value is taken as it stands, even one that looks like a switch.
        {{"pylfex5", "-style", "-debug"}, {"pylfex5"}},
        // Not Qt's: other cases, "/" forms, three dashes, an option with no value left for it, unknown names.
        {{"pylfex5", "-Platform", "x", "/platform", "---reverse", "-bogus", "--help", "-style"},
         {"pylfex5", "-Platform", "x", "/platform", "---reverse", "-bogus", "--help", "-style"}},
        {{"pylfex5", "-reverse=1", "-display=:1", "-", "--", "file"},
         {"pylfex5", "-reverse=1", "-display=:1", "-", "--", "file"}},
    };
    // The cases show the rules: one or two dashes, exact lower-case names, and a value taken
    // either as the next argument or after "=". The "=" form counts only for -plugin, -session,
    // -style, -stylesheet and -qmljsdebugger, not for -display or plain switches like -reverse. An
    // option needing a value is kept when no argument follows it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(WithoutQtOptions(c.arguments), c.left);
    }
}

} // namespace
