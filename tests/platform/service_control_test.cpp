/*
 * Tests CarryOutServiceControls, which carries out a list of controls for one TServiceDefinition
 * by writing a systemd unit file and running systemctl. It reports successes on one stream and
 * failures on the other. Environment variables point the unit folder and the systemctl program
 * into the test's temporary folder, so the test can read back the systemctl calls and set their
 * exit code. Controls run in order, and the first failure stops the run with result 1.
 */
#include "platform/service/service_control.h"
#include "systemctl_stand_in.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Controls carried out into a unit folder of the test's own, with a stand-in for systemctl.
class ServiceControlTest : public ::testing::Test
{
protected:
    // The variables are set before each test and removed in TearDown, so each test starts from its
    // own folder.
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath("units"));
        qputenv("PYLFEX5_UNIT_DIR", dir.filePath("units").toLocal8Bit());
        qputenv("PYLFEX5_SYSTEMCTL", systemctl.Path().toLocal8Bit());
    }

    void TearDown() override
    {
        qunsetenv("PYLFEX5_UNIT_DIR");
        qunsetenv("PYLFEX5_SYSTEMCTL");
    }

    // Clears both streams so each expectation sees only this run's messages. It returns the
    // function's result: 0 when every control succeeded, 1 otherwise.
    int Carry(const std::vector<TServiceControl>& controls)
    {
        out.str("");
        err.str("");
        const TServiceDefinition service{"Pylfex5Service", "Banner", "/opt/p/pylfex5", "/startedbyscm:ID",
                                         "/opt/p"};
        return CarryOutServiceControls(controls, service, out, err);
    }

    bool UnitExists() const { return QFile::exists(dir.filePath("units/Pylfex5Service.service")); }

    QTemporaryDir dir;
    // Declared after dir because members are built in declaration order, so dir already exists
    // when its "bin" path is taken.
    TSystemctlStandIn systemctl{dir.filePath("bin")};
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(ServiceControlTest, StartStopAndRestartAskSystemctl)
{
    EXPECT_EQ(Carry({TServiceControl::Start, TServiceControl::Restart, TServiceControl::Stop}), 0);
    EXPECT_EQ(systemctl.Calls(),
              (QStringList{"start Pylfex5Service.service", "restart Pylfex5Service.service",
                           "stop Pylfex5Service.service"}));
    EXPECT_EQ(out.str(), "Pylfex5Service started\nPylfex5Service restarted\nPylfex5Service stopped\n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(ServiceControlTest, PauseAndContinueAreAnsweredWithoutSystemctl)
{
    struct Case
    {
        TServiceControl control;
        const char* message;
    };
    for (const Case& c :
         {Case{TServiceControl::Pause, "Cannot pause Pylfex5Service: a systemd service has no pause; stop it "
                                       "with -stop\n"},
          Case{TServiceControl::Continue, "Cannot continue Pylfex5Service: a systemd service has no pause; "
                                          "start it with -start\n"}}) {
        // Pause and continue each fail with result 1 and a message pointing to -stop or -start
        // instead.
        EXPECT_EQ(Carry({c.control}), 1);
        EXPECT_EQ(err.str(), c.message);
    }
    EXPECT_TRUE(systemctl.Calls().isEmpty());
}

TEST_F(ServiceControlTest, FirstFailureEndsTheRunWithItsReason)
{
    systemctl.SetExitCode(4);
    // With every systemctl call exiting 4, Start fails and Stop is never tried, so one call is
    // recorded and nothing reaches out.
    EXPECT_EQ(Carry({TServiceControl::Start, TServiceControl::Stop}), 1);
    EXPECT_EQ(
        err.str(),
        "Cannot start Pylfex5Service: systemctl start Pylfex5Service.service failed with exit code 4\n");
    EXPECT_EQ(systemctl.Calls(), QStringList{"start Pylfex5Service.service"});
    EXPECT_EQ(out.str(), "");
}

TEST_F(ServiceControlTest, InstallWithoutAWritableUnitFolderCallsNothing)
{
    qputenv("PYLFEX5_UNIT_DIR", dir.filePath("missing").toLocal8Bit());
    EXPECT_EQ(Carry({TServiceControl::Install}), 1);
    // The message has the form "cannot write <path> - <error text> [<errno>]", here errno 2
    // because the folder is missing.
    EXPECT_EQ(err.str(), "Cannot install Pylfex5Service: cannot write " +
                             dir.filePath("missing/Pylfex5Service.service").toStdString() +
                             " - No such file or directory [2]\n");
    EXPECT_TRUE(systemctl.Calls().isEmpty());
}

TEST_F(ServiceControlTest, MissingSystemctlIsReported)
{
    qputenv("PYLFEX5_SYSTEMCTL", dir.filePath("bin/none").toLocal8Bit());
    EXPECT_EQ(Carry({TServiceControl::Stop}), 1);
    // A systemctl path with no program behind it gives a "Cannot run" message with the error
    // number instead of an exit code.
    EXPECT_EQ(err.str(), "Cannot stop Pylfex5Service: Cannot run systemctl stop Pylfex5Service.service: No "
                         "such file or directory [2]\n");
}

TEST_F(ServiceControlTest, UninstallOfNoInstalledServiceCallsNothing)
{
    EXPECT_EQ(Carry({TServiceControl::Uninstall}), 1);
    EXPECT_EQ(err.str(), "Cannot uninstall Pylfex5Service: it is not installed (no " +
                             dir.filePath("units/Pylfex5Service.service").toStdString() + ")\n");
    EXPECT_TRUE(systemctl.Calls().isEmpty());
}

TEST_F(ServiceControlTest, ReinstallRemovesTheInstalledServiceFirst)
{
    EXPECT_EQ(Carry({TServiceControl::Reinstall}), 0) << err.str();
    ASSERT_TRUE(UnitExists());
    EXPECT_EQ(Carry({TServiceControl::Reinstall}), 0) << err.str();
    EXPECT_TRUE(UnitExists());
    // The first Reinstall finds nothing installed, so only install's daemon-reload and enable run.
    // The second uninstalls first (stop, disable, daemon-reload) and then installs again
    // (daemon-reload, enable).
    EXPECT_EQ(systemctl.Calls(),
              (QStringList{"daemon-reload", "enable Pylfex5Service.service", "stop Pylfex5Service.service",
                           "disable Pylfex5Service.service", "daemon-reload", "daemon-reload",
                           "enable Pylfex5Service.service"}));
}

TEST_F(ServiceControlTest, UninstallKeepsTheUnitWhenTheStopFails)
{
    ASSERT_EQ(Carry({TServiceControl::Install}), 0) << err.str();
    systemctl.SetExitCode(1);
    EXPECT_EQ(Carry({TServiceControl::Uninstall}), 1);
    // Uninstall removes the unit file only after the stop succeeds, so the file is still there.
    EXPECT_TRUE(UnitExists());
    EXPECT_EQ(err.str(), "Cannot uninstall Pylfex5Service: systemctl stop Pylfex5Service.service failed with "
                         "exit code 1\n");
}

} // namespace
