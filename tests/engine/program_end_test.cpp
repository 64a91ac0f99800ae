/*
 * Runs the built program end to end and checks how it ends. One test looks for the help page in
 * the program's own folder. The other builds a registry and settings in a temporary folder so that
 * the program starts one UDP client stream to a local receiver at once. It waits until datagrams
 * arrive and sends SIGTERM. It then requires a prompt normal exit with code 0 and a single log
 * file that records, in this order, the external quit, the stop of all streams, the stream's
 * report and the stop time.
 */
#include "helpers/table_text.h"
#include "streams_peers.h"
#include "wait_until.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace {

// Writes the bytes as they are, so the \r\n line ends of the settings text reach the file
// unchanged.
void WriteFile(const QString& path, const std::string& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
}

TEST(ProgramEnd, HelpPageLiesBesideTheProgram)
{
    // The page is found through the directory of the program's own path, not the test's working
    // directory.
    QFile page(QFileInfo(PYLFEX5_PROGRAM).dir().filePath("pylfex5.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_TRUE(page.readAll().contains("id=\"topic61\""));
}

// The program itself, run as a desktop program with streams started at once, gets SIGTERM.
TEST(ProgramEnd, TermSignalLogsTheExternalQuitAndEndsThroughTheStop)
{
    QTemporaryDir dir;
    for (const char* folder : {"data", "logs", "sysroot"}) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
    }
    // Made before the settings are written, because its port goes into the channel row.
    TUdpReceiver receiver;
    // The registry file points the program at the data folder, where it then reads pylfex5.ini.
    WriteFile(dir.filePath("registry.ini"),
              "[Software\\Tarvelo-Systems]\r\ndravon5DirIni=" + dir.filePath("data").toStdString() + "\r\n");
    WriteFile(dir.filePath("data/pylfex5.ini"),
              "[FormMain]\r\nAutoStart_Checked=True\r\nLogFileEnabled_Checked=True\r\nLogFileDir_Text=" +
                  dir.filePath("logs").toStdString() + "\r\nNetworkNoPing_Checked=True\r\nDataType=" +
                  WriteTableText({{"Text", "Simple Text", "line", "False"}}) + "\r\nNetwork=" +
                  WriteTableText({{"Udp", "UDP Client", "True", "0.0.0.0", "0", "IPv4", "False", "127.0.0.1",
                                   receiver.Port(), "1", "0", "Text", "Each Second", "1", "1", "", ""}}) +
                  "\r\n");

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PYLFEX5_REGISTRY", dir.filePath("registry.ini"));
    environment.insert("PYLFEX5_SYSROOT", dir.filePath("sysroot"));
    // The offscreen platform lets the desktop program run without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(PYLFEX5_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // A first datagram shows the streams run, so the signal arrives while there is something to
    // stop.
    ASSERT_TRUE(waitUntil([&receiver] { return !receiver.Datagrams.empty(); }, 60000)) << "streams run";

    QElapsedTimer stopping;
    stopping.start();
    // On Unix this sends SIGTERM.
    program.terminate();
    // The stop waits at most 10 s for the sessions; the rest is margin for a loaded machine.
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_LT(stopping.elapsed(), 30000);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const QStringList logs = QDir(dir.filePath("logs")).entryList(QDir::Files);
    // The logs folder starts empty, so this run's log is the only file.
    ASSERT_EQ(logs.size(), 1);
    QFile logFile(dir.filePath("logs/" + logs.front()));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const std::string log = logFile.readAll().toStdString();
    const std::size_t quit = log.find(" Pylfex External Quit Application\r\n");
    ASSERT_NE(quit, std::string::npos) << log;
    // Each search starts where the last match was found, so the four texts must appear in this
    // order.
    const std::size_t stop = log.find("Stopping All Data Streams", quit);
    ASSERT_NE(stop, std::string::npos) << log;
    const std::size_t report = log.find("Udp: Lines Sent ", stop);
    ASSERT_NE(report, std::string::npos) << log;
    EXPECT_NE(log.find("Stopped after ", report), std::string::npos) << log;
}

} // namespace
