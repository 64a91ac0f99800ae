#include "service_process.h"
#include "virtual_display.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <csignal>

namespace {

// The program run from the command line, and on a virtual X display that the test ends.
class ProgramExitTest : public ServiceProcessTest
{
protected:
    void SetUp() override
    {
        ServiceProcessTest::SetUp();
        ASSERT_TRUE(peer.bind(QHostAddress::LocalHost));
    }

    // Runs the program on the display with Qt's xcb platform, as on a desktop.
    void UseDisplay(const std::string& name)
    {
        QProcessEnvironment environment = process.processEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(name));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.remove("WAYLAND_DISPLAY");
        process.setProcessEnvironment(environment);
    }

    bool Ends(int boundMs)
    {
        return waitUntil([this] { return process.state() == QProcess::NotRunning; }, boundMs);
    }

    // The serial numbers of the numbered lines that came, in their order.
    std::vector<int> ReceivedSerials()
    {
        while (peer.hasPendingDatagrams()) {
            const QByteArray line = peer.receiveDatagram().data();
            serials.push_back(line.startsWith("line ") ? line.mid(5).toInt() : -1);
        }
        return serials;
    }

    // Whether the running program ignores the signal, as its status in /proc tells.
    bool Ignores(int signalNumber) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly)) {
            return false;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("SigIgn:")) {
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1U;
            }
        }
        return false;
    }

    // Where the text stands in the information log, or -1.
    qsizetype LoggedAt(const QByteArray& text, qsizetype from = 0) const
    {
        return InfoLog().indexOf(text, from);
    }

    QUdpSocket peer; // takes the channel's numbered datagrams
    std::vector<int> serials;
};

// An argument that is no switch of the program gets the usage; the forms that act on another computer's
// service are refused as not built. Either way: exit code 2, and nothing starts or acts here.
TEST_F(ProgramExitTest, CommandLineThatIsNotTheProgramsIsRefusedAndNothingStarts)
{
    const QString usage =
        "\"\nUsage: pylfex5 [-install | -reinstall | -uninstall | -start | -stop | -restart";
    const QString remote =
        ": acting on another computer's service is not built on this system; the service is "
        "controlled on the computer it runs on\n";
    const struct
    {
        QStringList arguments;
        QString message;
    } cases[] = {
        {{"-instal"}, "pylfex5: unknown argument \"-instal" + usage},
        {{"/Stopp"}, "pylfex5: unknown argument \"/Stopp" + usage},
        {{"-debug", "-x"}, "pylfex5: unknown argument \"-x" + usage},
        {{"pylfex5.ini"}, "pylfex5: unknown argument \"pylfex5.ini" + usage},
        {{"-install:now"}, "pylfex5: unknown argument \"-install:now" + usage},
        {{"/startedbyscm"}, "pylfex5: unknown argument \"/startedbyscm" + usage},
        {{"-remote", "-computer", "otherhost", "-stop"}, "pylfex5: -remote" + remote},
        {{"/COMPUTER:otherhost", "/start"}, "pylfex5: /COMPUTER:otherhost" + remote},
        {{"-install", "-path", "/opt/pylfex5"}, "pylfex5: -path" + remote},
        {{"-Remote", "-uninstall"}, "pylfex5: -Remote" + remote},
    };
    WriteSettings("AutoStart_Checked=True\r\n", "UDP Client", 1, peer.localPort());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        ASSERT_TRUE(Start(c.arguments));
        ASSERT_TRUE(Ends(StartBoundMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 2);
        const QString error = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
    // No stream, no log, no settings read or written, no call to systemctl, no unit.
    EXPECT_FALSE(peer.hasPendingDatagrams());
    EXPECT_FALSE(QFile::exists(InfoLogName()));
    EXPECT_FALSE(QFile::exists(ServiceLogName("prog")));
    EXPECT_EQ(SavedCounter("NextSerial"), -1);
    EXPECT_TRUE(systemctl.Calls().isEmpty()) << systemctl.Calls().join(", ").toStdString();
    EXPECT_TRUE(QDir(root + "/units").isEmpty());
}

// The switches are checked before anything connects to the display, which need not be there for it.
TEST_F(ProgramExitTest, UnknownArgumentWithAnUnreachableDisplayGetsTheUsage)
{
    const char* nowhere = ":65431"; // a display whose server socket is nowhere
    ASSERT_FALSE(QFile::exists("/tmp/.X11-unix/X65431"));
    UseDisplay(nowhere);
    const QStringList cases[] = {{"-bogus"}, {"--help"}, {"-display", nowhere, "-style=Fusion", "-bogus"}};
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        ASSERT_TRUE(Start(arguments));
        ASSERT_TRUE(Ends(StartBoundMs));
        const QString error = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << error.toStdString();
        EXPECT_EQ(process.exitCode(), 2) << error.toStdString();
        EXPECT_TRUE(error.startsWith("pylfex5: unknown argument \"" + arguments.back() +
                                     "\"\nUsage: pylfex5 [-install | "))
            << error.toStdString();
    }
    EXPECT_FALSE(QFile::exists(InfoLogName()));
}

TEST_F(ProgramExitTest, QtsOwnOptionsAreAccepted)
{
    WriteSettings("AutoStart_Checked=True\r\n", "UDP Client", 1, peer.localPort());
    ASSERT_TRUE(
        Start({"-platform", "offscreen", "-style", "Fusion", "--reverse", "-qwindowtitle", "Generator"}));
    ASSERT_TRUE(waitUntil([this] { return peer.hasPendingDatagrams(); }, StartBoundMs))
        << process.readAllStandardError().toStdString();
    Signal(SIGTERM);
    ASSERT_TRUE(EndsCleanly()) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(InfoLog().contains("Stopped after ")) << InfoLog().toStdString();
}

// Qt's xcb platform leaves through exit(1) once its X server goes away; the streams stop all the same.
TEST_F(ProgramExitTest, DisplayThatGoesAwayStopsTheStreamsAndSavesTheCounters)
{
    TVirtualDisplay display;
    ASSERT_EQ(display.Start(), "");
    UseDisplay(display.Name());
    WriteSettings("AutoStart_Checked=True\r\n", "UDP Client", 1, peer.localPort());
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(waitUntil([this] { return ReceivedSerials().size() >= 3; }, StartBoundMs))
        << process.readAllStandardError().toStdString();
    // A write into the display's broken connection fails rather than ending the program before its stop.
    EXPECT_TRUE(Ignores(SIGPIPE));

    display.End();
    // No wait for sessions at that end; the rest is margin for a loaded machine.
    ASSERT_TRUE(Ends(20000));
    const std::string error = process.readAllStandardError().toStdString();
    EXPECT_NE(error.find("The X11 connection broke"), std::string::npos) << error;
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << error;
    EXPECT_EQ(process.exitCode(), 1) << "Qt's own exit code";

    const qsizetype exit = LoggedAt("Pylfex Exit Without Close\r\n");
    ASSERT_GE(exit, 0) << InfoLog().toStdString();
    const qsizetype stopping = LoggedAt("Stopping All Data Streams\r\n", exit);
    ASSERT_GT(stopping, exit) << InfoLog().toStdString();
    const qsizetype report = LoggedAt("Stream: Lines Sent ", stopping);
    ASSERT_GT(report, stopping) << InfoLog().toStdString();
    EXPECT_GT(LoggedAt("Stopped after ", report), report) << InfoLog().toStdString();

    // Every line sent has come, and the next start goes on after the last of them.
    const int nextSerial = SavedCounter("NextSerial");
    waitUntil([this, nextSerial] { return static_cast<int>(ReceivedSerials().size()) + 1 >= nextSerial; });
    const std::vector<int> received = ReceivedSerials();
    for (std::size_t n = 0; n < received.size(); ++n) {
        ASSERT_EQ(received[n], static_cast<int>(n) + 1);
    }
    EXPECT_EQ(nextSerial, static_cast<int>(received.size()) + 1);
    EXPECT_GE(SavedCounter("NextSessionId"), 2);
}

} // namespace
