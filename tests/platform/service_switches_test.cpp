#include "platform/service/service_switches.h"

#include <gtest/gtest.h>

namespace {

const std::string Identifier = "0123ABCD-4567EF89-ServForm";

TEST(ServiceSwitches, ServiceModeFromTheCommandLine)
{
    const QString scm = QString::fromStdString("/startedbyscm:" + Identifier);
    struct Case
    {
        QStringList arguments;
        bool serviceMode;
    };
    const Case cases[] = {
        {{"pylfex5"}, false},
        {{"pylfex5", "-debug"}, true},
        {{"pylfex5", "/DEBUG"}, true},
        {{"pylfex5", "-Debug", "/install"}, false},
        {{"pylfex5", "/reinstall", "-debug"}, false},
        {{"pylfex5", "-debug", "-UNINSTALL"}, false},
        {{"pylfex5", "-debug", "-start"}, true},
        {{"pylfex5", "debug"}, false},
        {{"pylfex5", "--debug"}, false},
        {{"pylfex5", scm}, true},
        {{"pylfex5", scm.toUpper()}, true},
        {{"pylfex5", "-startedbyscm:" + QString::fromStdString(Identifier).toLower()}, true},
        {{"pylfex5", "/startedbyscm:00000000-00000000-ServForm"}, false},
        {{"pylfex5", "/startedbyscm:"}, false},
        {{"pylfex5", "/startedbyscm"}, false},
        {{"-debug"}, false}, // the program's own name is no switch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(IsServiceRun(c.arguments, Identifier), c.serviceMode);
    }
}

TEST(ServiceSwitches, ControlsKeepTheirOrderAndOtherArgumentsAreSkipped)
{
    const TServiceSwitches switches =
        ParseServiceSwitches({"pylfex5", "/Install", "file", "-START", "-x", "/pause", "-Continue",
                              "/restart", "-stop", "/reinstall", "-uninstall:now", "-uninstall"});
    EXPECT_EQ(switches.Controls,
              (std::vector<TServiceControl>{TServiceControl::Install, TServiceControl::Start,
                                            TServiceControl::Pause, TServiceControl::Continue,
                                            TServiceControl::Restart, TServiceControl::Stop,
                                            TServiceControl::Reinstall, TServiceControl::Uninstall}));
    EXPECT_FALSE(switches.Debug);
    EXPECT_FALSE(switches.StartedByScm.has_value());
}

} // namespace
