#include "engine/release.h"
#include "service_process.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <algorithm>
#include <csignal>
#include <grp.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Generators started on one working folder: the first one holds it until it ends.
class OneGeneratorTest : public ServiceProcessTest
{
protected:
    void SetUp() override
    {
        ServiceProcessTest::SetUp();
        ASSERT_TRUE(peer.bind(QHostAddress::LocalHost));
        WriteSettings("AutoStart_Checked=True\r\n", "UDP Client", 1, peer.localPort());
    }

    // The serial numbers of the numbered lines that came.
    std::vector<int> ReceivedSerials()
    {
        while (peer.hasPendingDatagrams()) {
            const QByteArray line = peer.receiveDatagram().data();
            serials.push_back(line.startsWith("line ") ? line.mid(5).toInt() : -1);
        }
        return serials;
    }

    QByteArray Settings() const
    {
        QFile file(root + "/data/pylfex5.ini");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QUdpSocket peer;
    std::vector<int> serials;
};

// A second start, on the desktop or as the service, ends at once with exit code 1 and says which folder
// is in use; it reads and writes nothing there, so the first one's log, service log and counters stay its
// own.
TEST_F(OneGeneratorTest, ASecondStartInTheFolderEndsAtOnceAndTouchesNothing)
{
    ASSERT_TRUE(Start({"-debug"}));
    ASSERT_TRUE(WaitInfoLogged("Number of Data Streams Started: 1"));
    ASSERT_TRUE(waitUntil([this] { return !ReceivedSerials().empty(); }, StartBoundMs));
    const QStringList serviceLog = ServiceLog();
    const QByteArray settings = Settings();

    for (const QStringList& arguments : {QStringList(), QStringList{"-debug"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess second;
        second.setProcessEnvironment(process.processEnvironment());
        second.setWorkingDirectory(process.workingDirectory());
        QElapsedTimer started;
        started.start();
        second.start(ProgramPath(), arguments);
        ASSERT_TRUE(second.waitForFinished(StartBoundMs)) << "the second start is still running";
        EXPECT_LT(started.elapsed(), 30000);
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 1);
        const std::string error = second.readAllStandardError().toStdString();
        EXPECT_NE(
            error.find("pylfex5: the working folder " + Path("data") + " is in use by another generator\n"),
            std::string::npos)
            << error;
    }
    EXPECT_EQ(ServiceLog(), serviceLog);
    EXPECT_EQ(Settings(), settings);
    EXPECT_EQ(InfoLog().count(ReleaseBanner), 1) << InfoLog().toStdString();

    Signal(SIGTERM);
    ASSERT_TRUE(EndsCleanly()) << process.readAllStandardError().toStdString();
    EXPECT_EQ(InfoLog().count("Stopped after "), 1);
    // Every serial number went out once, and the next start goes on after the last.
    std::vector<int> sent = ReceivedSerials();
    const std::set<int> distinct(sent.begin(), sent.end());
    EXPECT_EQ(distinct.size(), sent.size());
    EXPECT_EQ(SavedCounter("NextSerial"), *std::max_element(sent.begin(), sent.end()) + 1);
}

// A start whose named folder fails the writable-folder test works in the program's folder and says so, on
// standard error and in the log: the folder named, the system's reason, the folder used. When a generator
// that may write the named folder holds it, the start is a second start there and is refused as any.
TEST_F(OneGeneratorTest, AFolderThatCannotBeUsedIsSaidAndOneThatIsHeldRefusesTheStart)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a folder the runner may not write, and another user's generator, need root";
    }
    // nobody may not write the named folder, root's, nor the common one; the program folder is nobody's.
    constexpr uid_t Nobody = 65534;
    ASSERT_TRUE(QDir(root).mkpath("proglogs"));
    WriteSettings("AutoStart_Checked=True\r\n", "UDP Client", 1, peer.localPort(), "prog", "proglogs");
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(ProgramPath()).constData(), 0755), 0);
    for (const char* owned : {"prog", "prog/pylfex5.ini", "proglogs"}) {
        ASSERT_EQ(::chown(QFile::encodeName(root + "/" + owned).constData(), Nobody, Nobody), 0) << owned;
    }
    QProcess asNobody;
    asNobody.setProcessEnvironment(process.processEnvironment());
    asNobody.setWorkingDirectory("/");
    asNobody.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) {
            ::_exit(126);
        }
    });

    asNobody.start(ProgramPath(), {"-debug"});
    ASSERT_TRUE(waitUntil([this] { return InfoLog("proglogs").contains("Number of Data Streams Started: 1"); },
                          StartBoundMs))
        << asNobody.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(asNobody.processId()), SIGTERM);
    ASSERT_TRUE(asNobody.waitForFinished(StopBoundMs));
    EXPECT_EQ(asNobody.exitCode(), 0);
    const std::string working = "; working in " + Path("prog") + "\n";
    const std::string errors = asNobody.readAllStandardError().toStdString();
    EXPECT_NE(errors.find("pylfex5: the working folder " + Path("data") + " cannot be used: Permission denied [13]" +
                          working),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("pylfex5: the working folder /var/lib/Tarvelo-Systems/Dravon5 cannot be used: "),
              std::string::npos)
        << errors;
    EXPECT_TRUE(InfoLog("proglogs").contains(("Cannot Use Working Folder " + Path("data") +
                                              " - Permission denied [13]; Working in " + Path("prog"))
                                                 .c_str()))
        << InfoLog("proglogs").toStdString();
    EXPECT_EQ(InfoLog().count(ReleaseBanner), 0) << "nothing of the named folder's";

    ASSERT_TRUE(Start({"-debug"}));
    ASSERT_TRUE(WaitInfoLogged("Number of Data Streams Started: 1"));
    asNobody.start(ProgramPath(), {"-debug"});
    ASSERT_TRUE(asNobody.waitForFinished(StartBoundMs)) << "the second start is still running";
    EXPECT_EQ(asNobody.exitCode(), 1);
    const std::string refusal = asNobody.readAllStandardError().toStdString();
    EXPECT_NE(refusal.find("pylfex5: the working folder " + Path("data") + " is in use by another generator\n"),
              std::string::npos)
        << refusal;
    EXPECT_EQ(InfoLog("proglogs").count(ReleaseBanner), 1) << "the refused start logged nothing";
    Signal(SIGTERM);
    ASSERT_TRUE(EndsCleanly()) << process.readAllStandardError().toStdString();
}

// The system frees the hold of a generator that was killed: the next start runs.
TEST_F(OneGeneratorTest, AKilledGeneratorLeavesTheFolderFree)
{
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(WaitInfoLogged("Number of Data Streams Started: 1"));
    Signal(SIGKILL);
    ASSERT_TRUE(process.waitForFinished(StartBoundMs));

    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(WaitInfoLogged("Number of Data Streams Started: 1", 2))
        << process.readAllStandardError().toStdString();
    Signal(SIGTERM);
    ASSERT_TRUE(EndsCleanly()) << process.readAllStandardError().toStdString();
}

} // namespace
