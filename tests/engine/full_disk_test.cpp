#include "engine/form_main.h"
#include "service_process.h"
#include "small_file_system.h"
#include "virtual_display.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

// The program with its settings folder on a small memory file system that the test fills up while the
// streams run: the stop cannot save the counters.
class FullDiskTest : public ServiceProcessTest
{
protected:
    void SetUp() override
    {
        ServiceProcessTest::SetUp();
        ASSERT_TRUE(peer.bind(QHostAddress::LocalHost));
    }

    // A fresh settings folder on a file system of its own, with a channel that sends to the peer; the
    // program runs on it and sends.
    void StartOnSmallDisk(const QStringList& arguments)
    {
        while (peer.hasPendingDatagrams()) {
            peer.receiveDatagram();
        }
        disk = std::make_unique<TSmallFileSystem>();
        ASSERT_EQ(disk->Mount(64), "") << "the test needs a real full file system and cannot make one";
        WriteFile("registry.ini", "[Software\\Tarvelo-Systems]\r\ndravon5DirIni=" + disk->Path() + "\r\n");
        WriteSettings("AutoStart_Checked=True\r\n", "UDP Client", 1, peer.localPort());
        iniName = QString::fromStdString(disk->Path() + "/pylfex5.ini");
        ASSERT_TRUE(QFile::copy(root + "/data/pylfex5.ini", iniName));
        oldIni = ReadIni();
        ASSERT_FALSE(oldIni.isEmpty());
        ASSERT_TRUE(Start(arguments));
        ASSERT_TRUE(waitUntil([this] { return peer.hasPendingDatagrams(); }, StartBoundMs))
            << process.readAllStandardError().toStdString();
        ASSERT_EQ(disk->Fill(), "");
    }

    QByteArray ReadIni() const
    {
        QFile file(iniName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The program has ended with the failed stop's exit code and line, and left the settings file as it
    // was, without a temporary file beside it.
    void ExpectFailedStopKeptTheFile(const std::string& speaker)
    {
        ASSERT_TRUE(waitUntil([this] { return process.state() == QProcess::NotRunning; }, StopBoundMs));
        const std::string error = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << error;
        EXPECT_EQ(process.exitCode(), StopFailedExitCode) << error;
        EXPECT_NE(error.find(speaker +
                             ": the stop failed, the channels' counters are not saved: Failed to write " +
                             iniName.toStdString() + " - No space left on device [28]\n"),
                  std::string::npos)
            << error;
        EXPECT_EQ(ReadIni().toStdString(), oldIni.toStdString());
        EXPECT_EQ(QDir(QString::fromStdString(disk->Path())).entryList(QDir::Files | QDir::Hidden),
                  QStringList({"FILLER", "pylfex5.ini"}));
        // The run's closing line, and then the failure.
        const QByteArray log = InfoLog();
        EXPECT_EQ(log.count("Stopped after "), 1) << log.toStdString();
        EXPECT_LT(log.indexOf("Stopped after "), log.indexOf("General Exception - Failed to write "))
            << log.toStdString();
    }

    QUdpSocket peer; // takes the channel's datagrams
    std::unique_ptr<TSmallFileSystem> disk;
    QString iniName;
    QByteArray oldIni;
};

TEST_F(FullDiskTest, StopOnAFullDiskKeepsTheSettingsFileAndEndsWithAFailureExitCode)
{
    const struct
    {
        QStringList arguments;
        std::string speaker;
    } cases[] = {
        {{}, "pylfex5"},                // the desktop program's external quit
        {{"-debug"}, "Pylfex5Service"}, // the service's stop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QFile::remove(InfoLogName());
        ASSERT_NO_FATAL_FAILURE(StartOnSmallDisk(c.arguments));
        Signal(SIGTERM);
        ExpectFailedStopKeptTheFile(c.speaker);
    }
}

// Qt's xcb platform leaves through exit() once its X server goes away; the stop at that end cannot save.
TEST_F(FullDiskTest, DisplayThatGoesAwayOnAFullDiskKeepsTheSettingsFileAndEndsWithAFailureExitCode)
{
    TVirtualDisplay display;
    ASSERT_EQ(display.Start(), "");
    QProcessEnvironment environment = process.processEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(display.Name()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(environment);
    ASSERT_NO_FATAL_FAILURE(StartOnSmallDisk({}));
    display.End();
    ExpectFailedStopKeptTheFile("pylfex5");
    EXPECT_TRUE(InfoLog().contains("Pylfex Exit Without Close")) << InfoLog().toStdString();
}

} // namespace
