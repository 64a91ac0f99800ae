/*
 * Runs the copied program with install, uninstall and control options, and checks the unit file it
 * writes, its standard output and error, and the systemctl calls it records. Run drives one
 * program run to its end and turns the outcome into an exit code. UnitLines reads the unit back
 * from the folder the fixture names through the environment. ExpectNoGeneratorRun checks that the
 * data generator never started. The cases turn the automatic start on, so a stray generator run
 * would leave its logs behind.
 */
#include "engine/serv_form.h"
#include "service_process.h"

namespace {

class ServiceInstallTest : public ServiceProcessTest
{
protected:
    // Runs the program to its end; its exit code, or -1 when it did not end by itself.
    int Run(const QStringList& arguments)
    {
        if (!Start(arguments) || !EndsCleanly(StartBoundMs)) {
            // A nonzero exit makes EndsCleanly false, but the process has stopped, so its own code
            // is returned: a failed -pause returns 1 here. A program still running after
            // StartBoundMs returns -1 instead.
            return process.state() == QProcess::NotRunning ? process.exitCode() : -1;
        }
        return 0;
    }

    QStringList UnitLines() const
    {
        // Empty when no unit was written. The split on '\n' leaves a final empty entry, because
        // the file ends with a newline.
        QFile file(root + "/units/Pylfex5Service.service");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n') : QStringList();
    }

    // Nothing of the generator ran: no information log, no service log.
    void ExpectNoGeneratorRun() const
    {
        // The information log lies in the logs folder and the service log in the program folder,
        // each named by today's date.
        EXPECT_FALSE(QFile::exists(InfoLogName()));
        EXPECT_FALSE(QFile::exists(ServiceLogName("prog")));
    }
};

TEST_F(ServiceInstallTest, InstallWritesAndEnablesTheUnitAndUninstallRemovesIt)
{
    // The automatic start is on, so only a real install path, one that never starts the generator,
    // leaves no logs behind.
    WriteSettings("AutoStart_Checked=True\r\n", "UDP Client", 1, 9);
    // As root under a desktop the user's display is out of reach; installing needs none.
    QProcessEnvironment environment = process.processEnvironment();
    environment.insert("DISPLAY", ":9999");
    // This drops the offscreen platform that the fixture set, so a run that tried to open a window
    // would meet a display it cannot reach.
    environment.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(environment);
    ASSERT_EQ(Run({"-install"}), 0) << process.readAllStandardError().toStdString();
    // ExecStart passes the start identifier the service mode checks for. WorkingDirectory is the
    // program folder, where the service log is written. The last empty entry comes from the file's
    // closing newline.
    EXPECT_EQ(UnitLines(), (QStringList{
                               "[Unit]",
                               "Description=Pylfex5 Data Stream Generator - Release 5.2 - 25th July 2022",
                               "",
                               "[Service]",
                               "Type=simple",
                               "ExecStart=" + ProgramPath() +
                                   " /startedbyscm:" + QString::fromStdString(StartIdentifier()),
                               "WorkingDirectory=" + root + "/prog",
                               "Restart=on-failure",
                               "RestartSec=2",
                               "TimeoutStopSec=135",
                               "LimitNOFILE=524288",
                               "",
                               "[Install]",
                               "WantedBy=multi-user.target",
                               "",
                           }));
    EXPECT_EQ(process.readAllStandardOutput(),
              "Pylfex5Service installed and enabled: " + root.toUtf8() + "/units/Pylfex5Service.service\n");
    // The reload must come before the enable, so that systemd sees the new unit file.
    EXPECT_EQ(systemctl.Calls(), (QStringList{"daemon-reload", "enable Pylfex5Service.service"}));

    // The slash prefix and upper case are used here, against "-install" above, so that both
    // spellings of an option are exercised.
    ASSERT_EQ(Run({"/UNINSTALL"}), 0) << process.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(root + "/units/Pylfex5Service.service"));
    // The recorded calls build up across both runs: the install's two calls come first, then stop,
    // disable and a second reload.
    EXPECT_EQ(systemctl.Calls(),
              (QStringList{"daemon-reload", "enable Pylfex5Service.service", "stop Pylfex5Service.service",
                           "disable Pylfex5Service.service", "daemon-reload"}));
    ExpectNoGeneratorRun();
}

// Every control must fail with exit code 1 and its own message. A pause or continue is refused by
// its wording, not through systemctl.
TEST_F(ServiceInstallTest, FailedControlsExitWithTheirReasonAndStartNoGenerator)
{
    WriteSettings("AutoStart_Checked=True\r\n", "UDP Client", 1, 9);
    // From here on every systemctl call reports failure, so start and install fail at their first
    // call.
    systemctl.SetExitCode(1);
    struct Case
    {
        QStringList arguments;
        QByteArray error;
    };
    const Case cases[] = {
        {{"/Start"}, "Cannot start Pylfex5Service: systemctl start Pylfex5Service.service failed"},
        {{"-pause"}, "Cannot pause Pylfex5Service: a systemd service has no pause"},
        {{"-debug", "-continue"}, "Cannot continue Pylfex5Service: a systemd service has no pause"},
        {{"-install"}, "Cannot install Pylfex5Service: systemctl daemon-reload failed with exit code 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(Run(c.arguments), 1);
        // Only containment is checked, so other lines may come before or after the reason.
        EXPECT_TRUE(process.readAllStandardError().contains(c.error));
    }
    // None of the failed controls may have started the generator, so it wrote no information log.
    EXPECT_FALSE(QFile::exists(InfoLogName()));
}

} // namespace
