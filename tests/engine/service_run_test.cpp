/*
 * Runs the copied program as the service, with a local UDP socket taking its channel's datagrams,
 * and stops it with SIGTERM. Each test then compares the service log's events, the order of the
 * information log's lines, the exit code, standard error and the counters saved in the settings
 * file. The system state reported through systemctl turns the same signal into either a Stop or a
 * Shutdown. The cases cover a stop whose save fails, a stop during start-up, a stop with thousands
 * of connecting clients, what is reported on standard error, settings with a byte-order mark, and
 * desktop starts.
 */
#include "engine/form_main.h"
#include "engine/serv_form.h"
#include "platform/code_page.h"
#include "service_process.h"
#include "streams_peers.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <algorithm>
#include <grp.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The full service log of one service run. The runs use -debug, yet the second event still names
// the start identifier, and only the last event depends on how the run ended.
QStringList ServiceEvents(const char* endEvent)
{
    return {"Service Create",
            QString::fromStdString("Service VerFlag=True - " + StartIdentifier()),
            "FormMain Create Start",
            "WMCMSTARTUP started",
            "Service Execute",
            "Service Start",
            endEvent};
}

// A stop request, and the same request while the system itself goes down.
struct TStopCase
{
    // What systemctl reports as the system's state when the signal arrives.
    const char* systemState;
    // The service log's last event for that stop.
    const char* serviceEvent;
    // The word inside the information log's Begin and Finish lines.
    const char* eventName;
};
// With the system "stopping", the same SIGTERM becomes a Shutdown rather than a Stop.
const TStopCase StopCases[] = {{"running", "Service Stop", "Stop"},
                               {"stopping", "Service Shutdown", "Shutdown"}};

// The lines of the information log from the first one that holds the text.
QList<QByteArray> LinesFrom(const QByteArray& log, const QByteArray& text)
{
    const qsizetype at = log.indexOf(text);
    // Backs up to the start of the matching line; with no earlier '\n', lastIndexOf gives -1 and
    // the slice starts at 0. For "a\r\nxx Begin\r\n" and "Begin", at is 6 and the newline is at 2,
    // so the result is {"xx Begin\r", ""}. Each line keeps its '\r'.
    return at < 0 ? QList<QByteArray>() : log.mid(log.lastIndexOf('\n', at) + 1).split('\n');
}

class ServiceRunTest : public ServiceProcessTest
{
protected:
    void SetUp() override
    {
        ServiceProcessTest::SetUp();
        // The peer is bound before any case writes settings that name its port.
        ASSERT_TRUE(peer.bind(QHostAddress::LocalHost));
    }

    // A fresh run as the service whose streams send, ready for the case's request.
    void StartSending(const TStopCase& c)
    {
        // Logs and datagrams left by an earlier case are cleared, so every wait below can only be
        // met by this run.
        QFile::remove(ServiceLogName("prog"));
        QFile::remove(InfoLogName());
        while (peer.hasPendingDatagrams()) {
            peer.receiveDatagram();
        }
        WriteSettings("", "UDP Client", 1, peer.localPort());
        // Set before the start, so the program sees it when the signal arrives.
        systemctl.SetSystemState(c.systemState);
        ASSERT_TRUE(Start({"-debug"}));
        ASSERT_TRUE(WaitServiceLogged("Service Start"));
        // The streams start by themselves in service mode; some numbered lines go out.
        ASSERT_TRUE(waitUntil([this] { return peer.hasPendingDatagrams(); }, StartBoundMs));
    }

    QUdpSocket peer; // takes the channel's datagrams
};

TEST_F(ServiceRunTest, StopAndShutdownStopAllStreamsBetweenTheirLogLines)
{
    for (const TStopCase& c : StopCases) {
        SCOPED_TRACE(c.eventName);
        ASSERT_NO_FATAL_FAILURE(StartSending(c));
        Signal(SIGTERM);
        ASSERT_TRUE(EndsCleanly()) << process.readAllStandardError().toStdString();

        // The whole sequence must match, which rules out any extra event such as a stop failure.
        EXPECT_EQ(ServiceLog(), ServiceEvents(c.serviceEvent));
        const QByteArray begin = "Pylfex Service " + QByteArray(c.eventName) + " Event Begin";
        const QList<QByteArray> lines = LinesFrom(InfoLog(), begin);
        // The fewest lines that fit: Begin, Stopping, one line before "Stopped after" at index 2,
        // Finish and the blank line, which makes 5.
        ASSERT_GE(lines.size(), 5) << InfoLog().toStdString();
        const QByteArray dated = "^\\d\\d-\\w{3}-\\d{4} \\d\\d:\\d\\d:\\d\\d ";
        // The pattern ends in "\r$", because splitting on '\n' leaves each CRLF line's '\r'.
        EXPECT_TRUE(QRegularExpression(dated + begin + "\r$").match(lines[0]).hasMatch())
            << lines[0].toStdString();
        EXPECT_TRUE(lines[1].contains("Stopping All Data Streams")) << lines[1].toStdString();
        const qsizetype stopped =
            std::find_if(lines.begin(), lines.end(),
                         [](const QByteArray& line) { return line.contains("Stopped after "); }) -
            lines.begin();
        // If no line matches, stopped equals lines.size() and passes this check. lines.value()
        // then gives an empty line beyond the end, so the Finish check fails instead of crashing.
        ASSERT_GT(stopped, 1) << InfoLog().toStdString();
        const QByteArray finish = "Pylfex Service " + QByteArray(c.eventName) + " Event Finish";
        EXPECT_TRUE(QRegularExpression(dated + finish + "\r$").match(lines.value(stopped + 1)).hasMatch())
            << InfoLog().toStdString();
        // The stop's block ends with an empty CRLF line.
        EXPECT_EQ(lines.value(stopped + 2), "\r");
        // A serial above 1 shows that lines were numbered and that the stop saved its counter.
        EXPECT_GT(SavedCounter("NextSerial"), 1);
        EXPECT_GE(SavedCounter("NextSessionId"), 2);
    }
}

// The counters cannot be saved: the stop is over all the same, is logged as failed, and the exit code
// tells systemd that the stop failed.
TEST_F(ServiceRunTest, StopWhoseSaveFailsEndsWithoutTheWholeWaitAndWithAFailureExitCode)
{
    for (const TStopCase& c : StopCases) {
        SCOPED_TRACE(c.eventName);
        ASSERT_NO_FATAL_FAILURE(StartSending(c));
        // A folder stands where the settings file was.
        ASSERT_TRUE(QFile::remove(root + "/data/pylfex5.ini"));
        // The settings path is now a folder, so the stop's save must fail.
        ASSERT_TRUE(QDir(root).mkpath("data/pylfex5.ini"));

        QElapsedTimer stopping;
        stopping.start();
        Signal(SIGTERM);
        // Only the end is awaited, because EndsCleanly would reject the failure exit code.
        ASSERT_TRUE(waitUntil([this] { return process.state() == QProcess::NotRunning; }, StopBoundMs));
        EXPECT_LT(stopping.elapsed(), 30000) << "the stop's 120 s are not waited out";
        const std::string error = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), StopFailedExitCode) << error;
        EXPECT_NE(
            error.find("Pylfex5Service: the stop failed, the channels' counters are not saved: Failed to "
                       "write "),
            std::string::npos)
            << error;

        const QStringList events = ServiceEvents(c.serviceEvent);
        const QStringList logged = ServiceLog();
        // One event more than a clean stop: the failure line after the stop event.
        ASSERT_EQ(logged.size(), events.size() + 1) << logged.join('\n').toStdString();
        EXPECT_EQ(logged.mid(0, events.size()), events);
        EXPECT_TRUE(logged.back().startsWith("Service Stop Failed - Failed to write "))
            << logged.back().toStdString();

        const QByteArray log = InfoLog();
        const QByteArray begin = "Pylfex Service " + QByteArray(c.eventName) + " Event Begin";
        const QByteArray finish = "Pylfex Service " + QByteArray(c.eventName) + " Event Finish";
        const qsizetype failure = log.indexOf("General Exception - Failed to write ");
        EXPECT_LT(log.indexOf(begin), log.indexOf("Stopping All Data Streams"));
        EXPECT_LT(log.indexOf("Stopping All Data Streams"), failure);
        EXPECT_LT(failure, log.indexOf(finish)) << log.toStdString();
        // The run's closing line, and then the failure.
        EXPECT_EQ(log.count("Stopped after "), 1);
        EXPECT_LT(log.indexOf("Stopping All Data Streams"), log.indexOf("Stopped after "));
        EXPECT_LT(log.indexOf("Stopped after "), failure);
        // Clears the folder, so the next case can write its settings file at that path.
        EXPECT_TRUE(QDir(root + "/data/pylfex5.ini").removeRecursively());
    }
}

TEST_F(ServiceRunTest, StopDuringStartUpWaitsForTheStartAndSavesTheCounters)
{
    WriteSettings("", "UDP Client", 1, peer.localPort());
    ASSERT_TRUE(Start({"-debug"}));
    // The stop signals are held back from the service object's creation on.
    ASSERT_TRUE(WaitServiceLogged("Service Create"));
    Signal(SIGTERM);
    ASSERT_TRUE(EndsCleanly()) << process.readAllStandardError().toStdString();
    EXPECT_EQ(ServiceLog(), ServiceEvents("Service Stop"));
    const QByteArray log = InfoLog();
    // The stream had started before the stop began.
    EXPECT_LT(log.indexOf("Number of Data Streams Started: 1"),
              log.indexOf("Pylfex Service Stop Event Begin"));
    EXPECT_LT(log.indexOf("Stopped after "), log.indexOf("Pylfex Service Stop Event Finish"));
    EXPECT_GE(SavedCounter("NextSessionId"), 2);
}

// 2000 TCP clients to a peer that never accepts: most are still connecting when the stop comes, and a
// second stop request comes while the first one runs.
TEST_F(ServiceRunTest, StopWhileThousandsConnectAndASecondStopEndWithinTheBound)
{
    // Its port is 0 when it could not listen, which the assertion below rejects.
    auto listener = std::make_unique<TIdleListener>();
    ASSERT_NE(listener->Port(), 0);

    WriteSettings("NetworkNewSess_Value=200\r\nLogFileConn_Checked=True\r\n", "Multi TCP Client", 2000,
                  listener->Port());
    ASSERT_TRUE(Start({"-debug"}));
    ASSERT_TRUE(WaitInfoLogged("Number of Data Streams Started: 2000"));
    // At least 200 connection attempts are logged before the stop, so many clients are still
    // connecting.
    ASSERT_TRUE(WaitInfoLogged("Opening Connection to", 200));
    Signal(SIGTERM);
    // The second signal is sent only once the first stop has begun.
    ASSERT_TRUE(WaitInfoLogged("Pylfex Service Stop Event Begin"));
    Signal(SIGTERM);
    ASSERT_TRUE(EndsCleanly()) << process.readAllStandardError().toStdString();
    // Closed only after the program ended, so the connections stayed pending throughout the stop.
    listener.reset();

    EXPECT_EQ(ServiceLog(), ServiceEvents("Service Stop"));
    const QByteArray log = InfoLog();
    // A single Begin and Finish show that the second signal started no second stop.
    EXPECT_EQ(log.count("Pylfex Service Stop Event Begin"), 1);
    EXPECT_EQ(log.count("Pylfex Service Stop Event Finish"), 1);
    EXPECT_LT(log.indexOf("Stopped after "), log.indexOf("Pylfex Service Stop Event Finish"));
    // Only at least 1, because clients that never connect may send nothing.
    EXPECT_GE(SavedCounter("NextSerial"), 1);
}

// With file logging off, or its setting unread, nobody reads the log of a run that cannot send: what keeps
// it from sending goes to standard error (the service's journal) as well, once, and the run goes on.
TEST_F(ServiceRunTest, WhatKeepsARunFromSendingIsToldOnStandardErrorOnce)
{
    const std::string file = Path("data") + "/pylfex5.ini";
    const std::string dataTypes =
        "DataType=" + WriteTableText({{"Numbered", "Simple Text", "line", "False"}});
    const std::string network = "Network=" + WriteTableText({{"Stream", "UDP Client", "True", "0.0.0.0", "0",
                                                              "IPv4", "False", "127.0.0.1", "9", "1", "0",
                                                              "Numbered", "Each Second", "1", "1", "", ""}});
    // Each case is a settings problem and the exact line expected on standard error. The last case
    // has no arguments, so it is a desktop run.
    const struct
    {
        const char* name;
        QStringList arguments;
        std::string settings;
        bool unreadable;
        std::string told;
    } cases[] = {
        {"unreadable",
         {"-debug"},
         "[FormMain]\r\n" + dataTypes + "\r\n" + network + "\r\n",
         true,
         "Cannot Read Settings File " + file + " - Permission denied [13]"},
        {"mistyped section",
         {"-debug"},
         "[FromMain]\r\n" + dataTypes + "\r\n" + network + "\r\n",
         false,
         "Must Specify Settings First - no section [FormMain] in " + file},
        {"no channel",
         {"-debug"},
         "[FormMain]\r\n" + dataTypes + "\r\n",
         false,
         "Must Specify Settings First - no channel to run in " + file},
        {"no data type, desktop",
         {},
         "[FormMain]\r\n" + network + "\r\n",
         false,
         "Must Specify Settings First - no data type in " + file},
    };
    // Root reads every file: an unreadable one takes a run as nobody, in folders nobody may use.
    const bool asNobody = ::geteuid() == 0;
    if (asNobody) {
        // The fixture's folder must be traversable by the account the unreadable case drops to.
        ASSERT_EQ(::chmod(root.toLocal8Bit().constData(), 0755), 0);
        for (const char* name : {"prog", "work", "data", "logs", "registry.ini"}) {
            // That account becomes the owner of the folders and files the run writes to or reads.
            ASSERT_EQ(::chown(Path(name).c_str(), 65534, 65534), 0) << name;
        }
        ASSERT_EQ(::chmod(ProgramPath().toLocal8Bit().constData(), 0755), 0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("data/pylfex5.ini", c.settings);
        // Mode 0 makes the file unreadable for any account but root, hence the drop of account
        // below.
        ASSERT_EQ(::chmod(file.c_str(), c.unreadable ? 0 : 0644), 0);
        process.setChildProcessModifier([asNobody, unreadable = c.unreadable] {
            // Runs in the child before exec: supplementary groups go first, then the group, then
            // the user, because after setuid the group could no longer be changed. Any failure
            // exits with 99, so the expected line never appears.
            if (asNobody && unreadable &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                ::_exit(99);
            }
        });
        ASSERT_TRUE(Start(c.arguments));
        const QByteArray told = QByteArray("pylfex5: ") + c.told.c_str() + "\n";
        QByteArray errors;
        // Standard error is read in pieces, because each read takes the text away; the pieces are
        // gathered for the count at the end.
        EXPECT_TRUE(waitUntil(
            [&] {
                errors += process.readAllStandardError();
                return errors.contains(told);
            },
            StartBoundMs))
            << errors.toStdString();
        // The run goes on after the report and still ends cleanly on the signal.
        Signal(SIGTERM);
        ASSERT_TRUE(EndsCleanly()) << errors.toStdString();
        errors += process.readAllStandardError();
        EXPECT_EQ(errors.count(told), 1) << errors.toStdString();
        // The program wrote no other line with its prefix on standard error.
        EXPECT_EQ(errors.count("pylfex5: "), 1) << errors.toStdString();
    }
}

// A file that an editor began with a byte-order mark is read; when the editor wrote it in UTF-8, each load
// says so (its table separators are then two bytes each, and no row reads). A save keeps the mark.
TEST_F(ServiceRunTest, ASettingsFileWithAByteOrderMarkIsReadAndUtf8IsSaid)
{
    const QByteArray utf8Said = QByteArray("Settings File ") + Path("data").c_str() +
                                "/pylfex5.ini Is in UTF-8, Read as Windows-1252";
    // The UTF-8 byte-order mark.
    const QByteArray mark = "\xEF\xBB\xBF";
    const struct
    {
        const char* name;
        bool utf8;
    } cases[] = {{"saved in Windows-1252", false}, {"saved in UTF-8", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(InfoLogName());
        WriteSettings("", "UDP Client", 1, peer.localPort());
        QFile file(QString::fromStdString(Path("data") + "/pylfex5.ini"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray written = file.readAll();
        file.seek(0);
        // The file is rewritten from its start. The new text adds the 3-byte mark to text at least
        // as long as before, so no old tail is left beyond it.
        file.write(mark + (c.utf8 ? AnsiToQString(written.toStdString()).toUtf8() : written));
        file.close();
        while (peer.hasPendingDatagrams()) {
            peer.receiveDatagram();
        }

        ASSERT_TRUE(Start({"-debug"}));
        if (c.utf8) {
            // In UTF-8 the table separators no longer read as such, so no row is found and the
            // load reports that settings are missing.
            EXPECT_TRUE(WaitInfoLogged("Must Specify Settings First"));
        } else {
            EXPECT_TRUE(waitUntil([this] { return peer.hasPendingDatagrams(); }, StartBoundMs));
        }
        Signal(SIGTERM);
        ASSERT_TRUE(EndsCleanly());
        const QByteArray log = InfoLog();
        // Counts the loads that reported missing settings; in the Windows-1252 case it is taken as
        // 0.
        const qsizetype loads = c.utf8 ? log.count("Must Specify Settings First") : 0;
        // The UTF-8 notice appears once for each such load, and never in the Windows-1252 case.
        EXPECT_EQ(log.count(utf8Said), loads) << "once a load";
        EXPECT_EQ(loads >= 1, c.utf8);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The stop's save rewrote the file and kept the mark in front of the first section.
        EXPECT_TRUE(file.readAll().startsWith(mark + "[FormMain]\r\n"));
        file.close();
        if (!c.utf8) {
            EXPECT_GT(SavedCounter("NextSerial"), 1) << "the stop saved the counters";
        }
    }
}

TEST_F(ServiceRunTest, DesktopStartWritesNoServiceLog)
{
    // No argument, and a start identifier that is not the expected one: each must run as a desktop
    // program.
    for (const char* argument : {"", "/startedbyscm:5A0C17E2-9D43B6F1-Other"}) {
        SCOPED_TRACE(argument);
        QFile::remove(InfoLogName());
        WriteSettings("", "UDP Client", 1, peer.localPort());
        ASSERT_TRUE(Start(*argument ? QStringList{argument} : QStringList{}));
        // This report line shows that start-up has finished before the signal.
        ASSERT_TRUE(WaitInfoLogged("Firewall Rules: Not Managed on This System"));
        Signal(SIGTERM); // an external quit of the desktop program
        ASSERT_TRUE(EndsCleanly()) << process.readAllStandardError().toStdString();
        EXPECT_FALSE(QFile::exists(ServiceLogName("prog")));
        // No service log is written in either the program folder or the working folder.
        EXPECT_FALSE(QFile::exists(ServiceLogName("work")));
        // Without the automatic start option only the service starts the streams.
        EXPECT_FALSE(InfoLog().contains("Starting All Data Streams"));
    }
}

} // namespace
