/*
 * Tests ParseServiceSwitches, IsServiceRun and CommandLineRefusal, which read service switches
 * from a command line. A switch takes a "-" or "/" prefix in any case, and the first argument is
 * skipped as the program name. Parsing sorts arguments into ordered Controls, Debug, StartedByScm,
 * Remote forms and Unknown, and the refusal text is built from that result.
 */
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
    // A service run needs -debug, or /startedbyscm: with the given identifier in any case. Any
    // install, reinstall or uninstall switch on the line cancels it, while start does not. A
    // different, empty or missing identifier, a bare word or a double dash never counts.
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

TEST(ServiceSwitches, ControlsKeepTheirOrderAndOtherArgumentsAreKeptAsUnknown)
{
    const TServiceSwitches switches = ParseServiceSwitches(
        {"pylfex5", "/Install", "file", "-START", "-x", "/pause", "-Continue", "/restart", "-stop",
         "/reinstall", "-uninstall:now", "-uninstall", "-", "--stop"});
    // Controls keep command-line order. Forms with a suffix such as "-uninstall:now", a lone "-"
    // and double-dash forms all go to Unknown.
    EXPECT_EQ(switches.Controls,
              (std::vector<TServiceControl>{TServiceControl::Install, TServiceControl::Start,
                                            TServiceControl::Pause, TServiceControl::Continue,
                                            TServiceControl::Restart, TServiceControl::Stop,
                                            TServiceControl::Reinstall, TServiceControl::Uninstall}));
    EXPECT_FALSE(switches.Debug);
    EXPECT_FALSE(switches.StartedByScm.has_value());
    EXPECT_EQ(switches.Unknown, (QStringList{"file", "-x", "-uninstall:now", "-", "--stop"}));
    EXPECT_TRUE(switches.Remote.isEmpty());
}

TEST(ServiceSwitches, RemoteFormsAreTakenApart)
{
    const TServiceSwitches switches =
        ParseServiceSwitches({"pylfex5", "-remote", "-computer", "otherhost", "/PATH:/opt", "-stop"});
    // The argument after -computer is not taken as its value: "otherhost" lands in Unknown, while
    // "/PATH:/opt" counts as a remote form.
    EXPECT_EQ(switches.Remote, (QStringList{"-remote", "-computer", "/PATH:/opt"}));
    EXPECT_EQ(switches.Unknown, (QStringList{"otherhost"}));
    EXPECT_EQ(switches.Controls, (std::vector<TServiceControl>{TServiceControl::Stop}));
}

TEST(ServiceSwitches, RefusalOfACommandLineThatIsNotTheFrameworks)
{
    const auto refusal = [](const QStringList& arguments) {
        return CommandLineRefusal(ParseServiceSwitches(arguments), "pylfex5");
    };
    // Only known switches, or /startedbyscm: with any identifier, give an empty refusal; the
    // identifier is checked only by IsServiceRun.
    for (const QStringList& accepted :
         {QStringList{"pylfex5"}, QStringList{"pylfex5", "-install", "/START", "-Debug"},
          QStringList{"pylfex5", "/startedbyscm:00000000-00000000-ServForm"},
          QStringList{"pylfex5", "-pause", "-continue", "-restart", "-reinstall", "-uninstall", "-stop"}}) {
        SCOPED_TRACE(accepted.join(' ').toStdString());
        EXPECT_EQ(refusal(accepted), "");
    }

    // The refusal names only the first unknown argument ("-other" is not mentioned) and then gives
    // the usage text.
    EXPECT_EQ(refusal({"pylfex5", "-instal", "-other"}),
              "pylfex5: unknown argument \"-instal\"\n"
              "Usage: pylfex5 [-install | -reinstall | -uninstall | -start | -stop | -restart | -pause | "
              "-continue | -debug]\n"
              "Without a switch the generator runs as a desktop program; -debug runs the service in the "
              "foreground.\n"
              "Switches begin with \"-\" or \"/\" and match in any case.\n");
    // The remote forms are refused as such, whatever else the line holds.
    const std::string remote = "acting on another computer's service is not built on this system; the "
                               "service is controlled on the computer it runs on\n";
    // A remote form outranks an unknown argument: with "-x" before "/Computer:otherhost" the
    // refusal still names the remote form, and "-path" counts as one too.
    EXPECT_EQ(refusal({"pylfex5", "-remote", "-computer", "otherhost", "-stop"}),
              "pylfex5: -remote: " + remote);
    EXPECT_EQ(refusal({"pylfex5", "-x", "/Computer:otherhost"}), "pylfex5: /Computer:otherhost: " + remote);
    EXPECT_EQ(refusal({"pylfex5", "-install", "-path", "/opt"}), "pylfex5: -path: " + remote);
}

} // namespace
