#include "service_process.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <algorithm>
#include <csignal>
#include <functional>
#include <map>

namespace {

// Two generators started one after the other on the working folder the registry names, while the name
// comes to lead to another folder: each run keeps its files in the folder it started on.
class FolderIdentityTest : public ServiceProcessTest
{
protected:
    void SetUp() override
    {
        ServiceProcessTest::SetUp();
        ASSERT_TRUE(peer.bind(QHostAddress::LocalHost));
    }

    // The serial numbers that came, by the port of the run that sent them.
    std::map<quint16, std::vector<int>> Received()
    {
        while (peer.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = peer.receiveDatagram();
            const QByteArray line = datagram.data();
            serials[datagram.senderPort()].push_back(line.startsWith("line ") ? line.mid(5).toInt() : -1);
        }
        return serials;
    }

    // The port of a run that has sent three lines and is not one of those given.
    quint16 WaitForLinesFrom(std::initializer_list<quint16> others)
    {
        quint16 port = 0;
        waitUntil(
            [&] {
                for (const auto& [from, lines] : Received()) {
                    if (lines.size() >= 3 && std::find(others.begin(), others.end(), from) == others.end()) {
                        port = from;
                    }
                }
                return port != 0;
            },
            StartBoundMs);
        return port;
    }

    static bool StopsCleanly(QProcess& run)
    {
        ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
        return run.waitForFinished(StopBoundMs) && run.exitStatus() == QProcess::NormalExit &&
               run.exitCode() == 0;
    }

    QUdpSocket peer;
    std::map<quint16, std::vector<int>> serials;
};

TEST_F(FolderIdentityTest, EachRunKeepsItsCountersAndLogInTheFolderItStartedOn)
{
    const auto makeFolder = [this](const char* folder, const char* logFolder) {
        ASSERT_TRUE(QDir(root).mkpath(QString(folder) + "/logs"));
        WriteSettings("AutoStart_Checked=True\r\n", "UDP Client", 1, peer.localPort(), folder, logFolder);
    };
    const struct
    {
        const char* way;
        const char* named;  // the working folder as the registry names it
        const char* first;        // where the first run's folder is at the end
        const char* firstAtStart; // where it was when the run began, which its log names
        const char* second;       // where the second run's folder is
        std::function<void()> prepare;
        std::function<void()> change; // while the first one runs
    } cases[] = {
        {"a link turned to another folder", "cur", "X", "X", "Y",
         [&] {
             makeFolder("X", "cur/logs");
             makeFolder("Y", "cur/logs");
             ASSERT_TRUE(QFile::link("X", root + "/cur"));
         },
         [&] {
             ASSERT_TRUE(QFile::link("Y", root + "/cur.new"));
             ASSERT_EQ(::rename(QFile::encodeName(root + "/cur.new"), QFile::encodeName(root + "/cur")), 0);
         }},
        {"the folder moved aside and a copy put in its place", "wf", "wf.old", "wf", "wf",
         [&] { makeFolder("wf", "wf/logs"); },
         [&] {
             ASSERT_TRUE(QDir(root).rename("wf", "wf.old"));
             ASSERT_TRUE(QDir(root).mkpath("wf/logs"));
             ASSERT_TRUE(QFile::copy(root + "/wf.old/pylfex5.ini", root + "/wf/pylfex5.ini"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        WriteFile("registry.ini", "[Software\\Tarvelo-Systems]\r\ndravon5DirIni=" + Path(c.named) + "\r\n");
        serials.clear();
        ASSERT_TRUE(Start({"-debug"}));
        const quint16 firstPort = WaitForLinesFrom({});
        ASSERT_NE(firstPort, 0) << process.readAllStandardError().toStdString();
        ASSERT_NO_FATAL_FAILURE(c.change());

        QProcess second;
        second.setProcessEnvironment(process.processEnvironment());
        second.setWorkingDirectory(process.workingDirectory());
        second.start(ProgramPath(), {"-debug"});
        const quint16 secondPort = WaitForLinesFrom({firstPort});
        ASSERT_NE(secondPort, 0) << second.readAllStandardError().toStdString();
        ASSERT_TRUE(StopsCleanly(process)) << process.readAllStandardError().toStdString();
        ASSERT_TRUE(StopsCleanly(second)) << second.readAllStandardError().toStdString();

        const std::map<quint16, std::vector<int>> sent = Received();
        const struct
        {
            const char* folder;
            const char* atStart;
            quint16 port;
        } runs[] = {{c.first, c.firstAtStart, firstPort}, {c.second, c.second, secondPort}};
        for (const auto& run : runs) {
            SCOPED_TRACE(run.folder);
            const std::vector<int>& lines = sent.at(run.port);
            EXPECT_EQ(SavedCounter("NextSerial", run.folder), *std::max_element(lines.begin(), lines.end()) + 1);
            const QByteArray log = InfoLog(QString(run.folder) + "/logs");
            EXPECT_EQ(log.count("Stopped after "), 1) << log.toStdString();
            EXPECT_TRUE(log.contains("Logging to file: " + InfoLogName(QString(run.atStart) + "/logs").toUtf8()))
                << "the line names the folder held, not the link";
        }
    }
}

} // namespace
