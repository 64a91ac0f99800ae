/*
 * Checks a TIpStrmLog component on its own, without connecting: its defaults, how its per-socket
 * entries follow SetMaxSockets, when ReadyToSend holds, how state changes and out-of-range entry
 * numbers are handled, when the root CA file reaches the server socket, and how the net logger's
 * lines are tagged. ProbeSession exposes the protected SetLogState so tests can set entry states
 * directly, and SessionRecorder captures the reported states and messages.
 */
#include "session_recorder.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Opens the protected state setter to the tests.
class ProbeSession : public TIpStrmLog
{
public:
    using TIpStrmLog::SetLogState;
};

TEST(SessionComponent, NewComponentHasOneIdleEntryAndTheDefaults)
{
    TIpStrmLog session;
    // A new session holds one entry. Only that entry has a retry timer, and it starts disabled
    // with no socket.
    EXPECT_EQ(session.ChanCount(), 1);
    EXPECT_EQ(session.MaxSockets(), 1);
    const TStrmChanInfo entry = session.GetChanInfo(0);
    EXPECT_EQ(entry.LogState, logstateNone);
    ASSERT_NE(entry.RetryTimer, nullptr);
    EXPECT_FALSE(entry.RetryTimer->Enabled());
    EXPECT_EQ(entry.Socket, nullptr);
    EXPECT_EQ(session.MsgPrefix(), "None");
    EXPECT_TRUE(session.LastErrMsg().empty());
    EXPECT_FALSE(session.ReadyToSend());

    EXPECT_EQ(session.RemoteIpPort, "514");
    EXPECT_EQ(session.SocFamily, sfIPv4);
    EXPECT_EQ(session.LocalIpAddr, "0.0.0.0");
    EXPECT_EQ(session.LocalIpPort, "0");
    EXPECT_EQ(session.LogProtocol, logprotUdpClient);
    EXPECT_EQ(session.LineEndType, lineendLF);
    EXPECT_EQ(session.CustomLineEnd, "$03");
    EXPECT_EQ(session.MaxLineLen, 132);
    EXPECT_TRUE(session.StripControls);
    EXPECT_TRUE(session.AddCRLF);
    EXPECT_TRUE(session.AutoReconnect);
    EXPECT_EQ(session.MaxSendBuffer, 65536);
    EXPECT_EQ(session.KeepAliveSecs, 120);
    EXPECT_EQ(session.RetryWaitSecs, 10);
    EXPECT_EQ(session.PingWaitSecs, 5);
    EXPECT_EQ(session.LogSslCliSecurity(), sslCliSecTls12);
    EXPECT_EQ(session.LogSslRootFile(), "RootCaCertsBundle.pem");
    // A session that is never a server holds no listening socket.
    EXPECT_EQ(session.SrvSocket()->State(), sockClosed);
}

TEST(SessionComponent, EntriesGrowWithMaxSocketsAndNeverShrink)
{
    // Raising MaxSockets adds entries, and only entry 0 gets a retry timer. Lowering MaxSockets
    // keeps the extra entries but limits which ones ReadyToSend looks at, so entry 3 being OK
    // counts for nothing once the limit is 2, and nothing counts at 0.
    ProbeSession session;
    session.LogProtocol = logprotTcpServer;
    session.SetMaxSockets(5);
    ASSERT_EQ(session.ChanCount(), 5);
    EXPECT_NE(session.GetChanInfo(0).RetryTimer, nullptr);
    for (int socnr = 1; socnr < 5; ++socnr) {
        EXPECT_EQ(session.GetChanInfo(socnr).RetryTimer, nullptr) << socnr;
    }

    // Lowered to 2: five entries stay, and only entries 0 and 1 count for ReadyToSend.
    session.SetMaxSockets(2);
    EXPECT_EQ(session.ChanCount(), 5);
    session.SetLogState(3, logstateOK);
    EXPECT_FALSE(session.ReadyToSend());
    session.SetLogState(1, logstateOK);
    EXPECT_TRUE(session.ReadyToSend());

    session.SetMaxSockets(0);
    EXPECT_EQ(session.MaxSockets(), 0);
    EXPECT_EQ(session.ChanCount(), 5);
    EXPECT_FALSE(session.ReadyToSend());
}

TEST(SessionComponent, ReadyToSendNeedsAnOkEntryBeforeAnyBusyOne)
{
    struct Case
    {
        std::vector<TStrmLogState> states;
        bool ready;
    };
    // Each case sets entry states in order and gives the expected ReadyToSend. None then OK is
    // ready. OK beside OKStream in either order is not, and Start, Handshake and Stopping together
    // are not.
    const std::vector<Case> cases = {
        {{logstateNone, logstateOK}, true},
        {{logstateOK, logstateOKStream}, false},
        {{logstateOKStream, logstateOK}, false},
        {{logstateStart, logstateHandshake, logstateStopping}, false},
    };
    for (const Case& c : cases) {
        ProbeSession session;
        // The entry count matches the case, so each state lands on an existing entry.
        session.SetMaxSockets(static_cast<int>(c.states.size()));
        for (std::size_t socnr = 0; socnr < c.states.size(); ++socnr) {
            session.SetLogState(static_cast<int>(socnr), c.states[socnr]);
        }
        EXPECT_EQ(session.ReadyToSend(), c.ready) << c.states.size();
    }
}

TEST(SessionComponent, StateChangesAreReportedOnceAndOnlyForEntries)
{
    ProbeSession session;
    SessionRecorder recorder(session);
    session.SetMaxSockets(2);
    // Setting the same state twice reports it once. Numbers 2 and -1 lie outside the two entries
    // and are neither reported nor applied to entry 0.
    session.SetLogState(1, logstateStart);
    session.SetLogState(1, logstateStart);
    session.SetLogState(2, logstateOK);
    session.SetLogState(-1, logstateOK);
    ASSERT_EQ(recorder.states.size(), 1u);
    EXPECT_EQ(recorder.states[0], std::make_pair(1, logstateStart));
    EXPECT_EQ(session.GetChanInfo(0).LogState, logstateNone);
}

TEST(SessionComponent, OutOfRangeEntryNumbersGiveEntryZero)
{
    ProbeSession session;
    session.SetMaxSockets(3);
    session.SetLogState(0, logstateOK);
    // Both -1 and 3 fall outside the three entries and read entry 0's state, while entry 2 keeps
    // its own None.
    EXPECT_EQ(session.GetChanInfo(-1).LogState, logstateOK);
    EXPECT_EQ(session.GetChanInfo(3).LogState, logstateOK);
    EXPECT_EQ(session.GetChanInfo(2).LogState, logstateNone);
    EXPECT_EQ(session.GetRecvTotal(3), 0);
}

TEST(SessionComponent, RootFileReachesTheServerOnlyWhenItChanges)
{
    QTemporaryDir dir;
    const std::string bundle = dir.filePath("bundle.pem").toStdString();
    QFile file(QString::fromStdString(bundle));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Set while still a UDP client: stored, the server untouched.
    TIpStrmLog session;
    // While the session is still a UDP client, the file is only stored. Setting the same file
    // again after switching to TCP server counts as no change, so the server socket's RootCA stays
    // empty.
    session.SetLogSslRootFile(bundle);
    session.LogProtocol = logprotTcpServer;
    session.SetLogSslRootFile(bundle);
    EXPECT_TRUE(session.SrvSocket()->RootCA.empty());

    TIpStrmLog server;
    server.LogProtocol = logprotTcpServer;
    server.SetLogSslRootFile(bundle);
    EXPECT_EQ(server.SrvSocket()->RootCA, bundle);
    // A file that does not exist is still stored as the property, but the server socket keeps the
    // last file that did exist.
    server.SetLogSslRootFile(dir.filePath("missing.pem").toStdString());
    EXPECT_EQ(server.SrvSocket()->RootCA, bundle);
    EXPECT_EQ(server.LogSslRootFile(), dir.filePath("missing.pem").toStdString());
}

TEST(SessionComponent, RelativeRootFileIsTakenFromTheProgramFolder)
{
    const QString name = "session-test-bundle.pem";
    // The file is created next to the test program so that a bare name resolves to it, and the
    // server then holds the full path.
    QFile file(QCoreApplication::applicationDirPath() + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TIpStrmLog server;
    server.LogProtocol = logprotTcpServer;
    server.SetLogSslRootFile(name.toStdString());
    EXPECT_EQ(server.SrvSocket()->RootCA, file.fileName().toStdString());
    file.remove();
}

TEST(SessionComponent, PackLogLinesCarryTheSendersNumber)
{
    TIpStrmLog session;
    SessionRecorder recorder(session);
    // The logger passes only the listed options, so the loWsockErr line is dropped. Each kept line
    // is tagged with its sender's Tag (3 for the socket, 0 for the server socket) and gets the
    // "None " prefix.
    session.NetLogger()->LogOptions = {loDestEvent, loWsockInfo};
    TSslSocket socket;
    socket.Tag = 3;
    session.NetLogger()->DoLogMsg(&socket, loWsockInfo, "socket line");
    session.NetLogger()->DoLogMsg(session.SrvSocket(), loWsockInfo, "server line");
    session.NetLogger()->DoLogMsg(&socket, loWsockErr, "filtered out");
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_EQ(recorder.messages[0].socnr, 3);
    EXPECT_EQ(recorder.messages[0].option, loWsockInfo);
    EXPECT_EQ(recorder.messages[0].text, "None socket line");
    EXPECT_EQ(recorder.messages[1].socnr, 0);
    EXPECT_EQ(recorder.messages[1].text, "None server line");
}

} // namespace
