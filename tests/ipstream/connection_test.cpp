/*
 * Checks how a TIpStrmLog session opens, fails, retries and reconnects over real loopback sockets.
 * A SessionRecorder collects the session's messages and state changes, waitUntil waits until a
 * condition holds, PingSeam sets whether pinged hosts answer, and fireRetryTimer makes the next
 * attempt without waiting for the timer. DroppingPeer accepts the session's connections and closes
 * or resets the newest one to make the session see a drop. Each test sets the protocol, host, port
 * and retry options before StartStream and reads the results from GetChanInfo(0).
 */
#include "ping_seam.h"
#include "session_recorder.h"
#include "wait_until.h"

#include <QElapsedTimer>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// A label over 63 characters cannot go into a query, so the resolver fails without asking any server.
const std::string unresolvableName = std::string(64, 'x') + ".invalid";

// RetryAttempts 0 keeps retrying with the timer running, a negative value gives up at the first
// failure, and a positive one gives up when that many attempts have failed. The state after giving
// up is logstateNone.
TEST(SessionConnection, ARefusedConnectRetriesOrGivesUpByRetryAttempts)
{
    struct Case
    {
        int retryAttempts;
        int retryWaitSecs;
        std::string message;
        TStrmLogState finalState;
        bool retryTimerRunning;
        int retryInterval;
    };
    const std::vector<Case> cases = {
        {0, 10, "TCP/Client Failed Connection - Connection refused (#10061) - Retrying in 10 secs",
         logstateStart, true, 10000},
        {-1, 10, "TCP/Client Failed Connection - Connection refused (#10061)", logstateNone, false, 10000},
        {1, 10, "TCP/Client Failed Connection After Total Retries 1", logstateNone, false, 10000},
        // A wait too long for a timer is cut to the longest one it takes.
        {0, 3000000, "TCP/Client Failed Connection - Connection refused (#10061) - Retrying in 3000000 secs",
         logstateStart, true, std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases) {
        // Nothing listens on this port, so the connect is refused.
        const std::string closedPort = freeTcpPort();
        TIpStrmLog session;
        SessionRecorder recorder(session);
        session.LogProtocol = logprotTcpClient;
        session.SetRemoteHost("127.0.0.1");
        session.RemoteIpPort = closedPort;
        session.RetryAttempts = c.retryAttempts;
        session.RetryWaitSecs = c.retryWaitSecs;
        ASSERT_TRUE(session.StartStream());
        // An assertion here ends the whole test, so the remaining cases are skipped once one of
        // them times out.
        ASSERT_TRUE(waitUntil([&] { return recorder.hasMessage(c.message); })) << c.retryAttempts;
        // The pack reports the failed connect as a close as well; that moves nothing.
        EXPECT_EQ(session.LastErrMsg(), "TCP/Client Disconnection Failed - Connection refused (#10061)");
        EXPECT_EQ(session.GetChanInfo(0).LogState, c.finalState) << c.retryAttempts;
        EXPECT_EQ(session.GetChanInfo(0).RetryTimer->Enabled(), c.retryTimerRunning) << c.retryAttempts;
        EXPECT_EQ(session.GetChanInfo(0).RetryTimer->Interval(), c.retryInterval) << c.retryAttempts;
        // After a failed connect the session is never ready to send, whether or not it will retry.
        EXPECT_EQ(session.ReadyToSend(), false);
    }
}

// How a first attempt fails, and the texts of its failure.
struct FailingAttempt
{
    const char* name;
    std::function<void(TIpStrmLog&)> configure;
    // Passed to the ping seam before the sessions start; false only for the kind whose ping gets
    // no answer.
    bool hostsAnswer;
    // Reported when the attempts are given up without a limit (RetryAttempts below 0).
    std::string failure;
    // Reported for a failure after which the retry timer keeps running: with RetryAttempts 0, or
    // before a positive limit is reached.
    std::string retrying;
    // Reported for the failure that reaches a positive RetryAttempts.
    std::string limitReached;
    // Reported when the retry timer makes the next attempt; empty when nothing is.
    std::string nextAttempt;
};

std::vector<FailingAttempt> failingAttempts()
{
    // The refused connect and the ping failures use different texts for retrying (" - " against ",
    // ") and for the limit, which is why each kind carries its own three texts.
    const std::string refused = "TCP/Client Failed Connection - Connection refused (#10061)";
    const std::string notFound = "UDP/Client DNS Lookup Failed - Host not found (#11001)";
    const std::string unanswered = "TCP/Client Failed Ping to 127.0.0.1";
    return {
        {"ping without an answer",
         [](TIpStrmLog& s) {
             s.LogProtocol = logprotTcpClient;
             s.SetRemoteHost("127.0.0.1");
             s.CheckPing = true;
         },
         false, unanswered, unanswered + ", Retrying in 10 secs", unanswered + " After Total Retries 3", ""},
        {"name not found", [](TIpStrmLog& s) { s.SetRemoteHost(unresolvableName); }, true, notFound,
         notFound + ", Retrying in 10 secs", notFound + " After Total Retries 3",
         "UDP/Client Looking up Host Name " + unresolvableName},
        {"connection refused",
         [](TIpStrmLog& s) {
             s.LogProtocol = logprotTcpClient;
             s.SetRemoteHost("127.0.0.1");
         },
         true, refused, refused + " - Retrying in 10 secs",
         "TCP/Client Failed Connection After Total Retries 3", "TCP/Client Opening Connection to 127.0.0.1:"},
        // With the ping it is the pings that count the attempts.
        {"connection refused after a good ping",
         [](TIpStrmLog& s) {
             s.LogProtocol = logprotTcpClient;
             s.SetRemoteHost("127.0.0.1");
             s.CheckPing = true;
         },
         true, refused, refused + " - Retrying in 10 secs",
         "TCP/Client Failed Connection After Total Retries 3", ""},
    };
}

TEST(SessionConnection, EveryKindOfFailureCountsTowardsRetryAttempts)
{
    PingSeam seam;
    for (const FailingAttempt& kind : failingAttempts()) {
        seam.hostsAnswer(kind.hostsAnswer);
        for (const int retryAttempts : {0, -1, 3}) {
            TIpStrmLog session;
            SessionRecorder recorder(session);
            kind.configure(session);
            session.RemoteIpPort = freeTcpPort();
            session.RetryAttempts = retryAttempts;
            // A negative limit gives up at once, so there is only one attempt to follow; for 0 and
            // 3, four attempts are followed, and for 3 the loop ends at the third one through
            // `last`.
            const int attempts = retryAttempts < 0 ? 1 : 4;
            ASSERT_TRUE(session.StartStream());
            for (int attempt = 1; attempt <= attempts; ++attempt) {
                // With RetryAttempts 0, `last` never holds, so the session keeps retrying and the
                // loop ends only at the fourth attempt.
                const bool last = retryAttempts < 0 || attempt == retryAttempts;
                const std::string expected = retryAttempts < 0 ? kind.failure
                                             : last            ? kind.limitReached
                                                               : kind.retrying;
                const std::string context = std::string(kind.name) + ", RetryAttempts " +
                                            std::to_string(retryAttempts) + ", attempt " +
                                            std::to_string(attempt);
                ASSERT_TRUE(waitUntil([&] { return recorder.hasMessage(expected); })) << context;
                const TStrmChanInfo info = session.GetChanInfo(0);
                // RetryCount includes the first attempt, so it equals the attempt number.
                EXPECT_EQ(info.RetryCount, attempt) << context;
                EXPECT_EQ(info.LogState, last ? logstateNone : logstateStart) << context;
                EXPECT_EQ(info.RetryTimer->Enabled(), !last) << context;
                if (last) {
                    // Giving up passes through logstateStopping on the way to logstateNone, so the
                    // two final recorded states are checked.
                    const std::vector<TStrmLogState> states = recorder.stateValues();
                    ASSERT_GE(states.size(), 2u);
                    EXPECT_EQ(states[states.size() - 2], logstateStopping) << context;
                    EXPECT_EQ(states.back(), logstateNone) << context;
                }
                if (last || attempt == attempts) {
                    break;
                }
                // Cleared so that only what the retry itself reports is checked below.
                recorder.clear();
                fireRetryTimer(session);
                EXPECT_EQ(session.GetChanInfo(0).LogState, logstateStart) << context;
                if (kind.nextAttempt.empty()) {
                    EXPECT_TRUE(recorder.messages.empty()) << context;
                } else {
                    EXPECT_TRUE(recorder.messages.size() == 1 &&
                                recorder.messages[0].text.rfind(kind.nextAttempt, 0) == 0)
                        << context;
                }
            }
            // Lets the next session start only once no ping thread from this one is still running.
            ASSERT_TRUE(waitUntil([] { return TPingThread::Running() == 0; }));
        }
    }
}

TEST(SessionConnection, AUdpPortAbove65535FailsTheOpening)
{
    TIpStrmLog session;
    SessionRecorder recorder(session);
    session.SetRemoteHost("127.0.0.1");
    // Above 65535, so StartStream still succeeds but the opening reports a range check error, and
    // the session stays in logstateStart without becoming ready.
    session.RemoteIpPort = "70000";
    EXPECT_TRUE(session.StartStream());
    EXPECT_EQ(recorder.messageTexts(),
              std::vector<std::string>{"UDP/Client Error Starting - Range check error"});
    EXPECT_EQ(session.GetChanInfo(0).LogState, logstateStart);
    EXPECT_FALSE(session.ReadyToSend());
}

// A peer that accepts every connection and drops it when told.
class DroppingPeer
{
public:
    DroppingPeer()
    {
        // Port 0 has the system choose a free port, which port() then reports.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // Takes every pending connection; `latest` points at the newest, and the earlier ones
            // stay with the server.
            while (QTcpSocket* accepted = server.nextPendingConnection()) {
                latest = accepted;
                ++accepts;
            }
        });
    }
    std::string port() const { return std::to_string(server.serverPort()); }
    // An orderly close of the newest connection.
    void dropLatest() { latest->disconnectFromHost(); }
    void resetLatest()
    {
        // A linger time of zero makes the close that follows send a reset instead of an orderly
        // shutdown.
        const linger now{1, 0};
        ::setsockopt(static_cast<int>(latest->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        latest->abort();
    }

    QTcpServer server;
    QTcpSocket* latest = nullptr;
    int accepts = 0;
};

// Starts a TCP client session, set up by `configure`, and waits until the peer has accepted it.
void ConnectClient(TIpStrmLog& session, DroppingPeer& peer,
                   const std::function<void(TIpStrmLog&)>& configure = [](TIpStrmLog&) {})
{
    // Set before `configure` runs, so a test can override any of them.
    session.LogProtocol = logprotTcpClient;
    session.SetRemoteHost("127.0.0.1");
    session.RemoteIpPort = peer.port();
    configure(session);
    ASSERT_TRUE(session.StartStream());
    // Requiring exactly one accept shows that the session connected once, with no retry before it
    // got through.
    ASSERT_TRUE(waitUntil([&] { return session.ReadyToSend() && peer.accepts == 1; }));
}

TEST(SessionConnection, DroppedClientReconnectsAfterASecondTwiceThenAfterTheRetryWait)
{
    DroppingPeer peer;
    TIpStrmLog session;
    SessionRecorder recorder(session);
    // A retry wait of 2 s, so the third drop's wait can be told apart from the 1 s quick
    // reconnects.
    ASSERT_NO_FATAL_FAILURE(ConnectClient(session, peer, [](TIpStrmLog& s) { s.RetryWaitSecs = 2; }));

    struct Drop
    {
        std::string message;
        int waitMsecs;
    };
    const std::vector<Drop> drops = {
        {"TCP/Client Unexpected Disconnect - Attempting to Reconnect", 1000},
        {"TCP/Client Unexpected Disconnect - Attempting to Reconnect", 1000},
        {"TCP/Client Unexpected Disconnect - Retrying in 2 secs", 2000},
    };
    for (std::size_t index = 0; index < drops.size(); ++index) {
        const int disconnects = static_cast<int>(index) + 1;
        recorder.clear();
        peer.dropLatest();
        ASSERT_TRUE(waitUntil([&] { return !recorder.messages.empty(); })) << disconnects;
        // Started only once the report has been seen, which is after the session started its
        // timer, so the measured wait comes out a little short and is given 50 ms of slack below.
        QElapsedTimer waited;
        waited.start();
        EXPECT_EQ(recorder.messageTexts(), std::vector<std::string>{drops[index].message});
        EXPECT_EQ(recorder.messages[0].option, loProtSpecErr);
        EXPECT_EQ(recorder.stateValues(), std::vector<TStrmLogState>{logstateStart});
        TStrmChanInfo info = session.GetChanInfo(0);
        EXPECT_EQ(info.DisconCount, disconnects);
        EXPECT_TRUE(info.RetryTimer->Enabled());
        EXPECT_EQ(info.RetryTimer->Interval(), drops[index].waitMsecs);

        // Reconnected means ready and one more accept than there have been drops; the limit leaves
        // 3 s beyond the expected wait.
        ASSERT_TRUE(waitUntil([&] { return session.ReadyToSend() && peer.accepts == disconnects + 1; },
                              drops[index].waitMsecs + 3000));
        EXPECT_GE(waited.elapsed(), drops[index].waitMsecs - 50);
        info = session.GetChanInfo(0);
        // A successful reconnect sets RetryCount back to 0 but leaves DisconCount alone, and
        // DisconCount is what takes the third drop to the retry wait.
        EXPECT_EQ(info.RetryCount, 0);
        EXPECT_EQ(info.DisconCount, disconnects) << "a reconnection does not clear the count";
    }

    // An orderly close ends the run of disconnections.
    recorder.clear();
    // An orderly stop clears DisconCount and reports a plain disconnect instead of a reconnect.
    session.StopStream();
    ASSERT_TRUE(waitUntil([&] { return session.AllStopped(); }));
    EXPECT_EQ(recorder.messageTexts(), std::vector<std::string>{"TCP/Client Disconnected"});
    EXPECT_EQ(session.GetChanInfo(0).DisconCount, 0);
    EXPECT_EQ(session.GetChanInfo(0).LogState, logstateNone);
}

// The socket ends its connection at once, the session hears of it from the event loop; in between no
// line may be asked for, since none could go.
TEST(SessionConnection, AConnectionAlreadyEndingIsNotReadyBeforeTheSessionHearsOfIt)
{
    DroppingPeer peer;
    TIpStrmLog session;
    SessionRecorder recorder(session);
    ASSERT_NO_FATAL_FAILURE(ConnectClient(session, peer));
    recorder.clear();
    // Closes the session's own socket directly; the session learns of this only from the event
    // loop, so its state is still logstateOK here.
    session.GetChanInfo(0).Socket->Close();
    EXPECT_EQ(session.GetChanInfo(0).LogState, logstateOK);
    EXPECT_FALSE(session.ReadyToSend());
    // Once the event loop has run, the close counts as an unexpected drop and the session
    // reconnects to the same peer.
    ASSERT_TRUE(waitUntil([&] { return session.ReadyToSend() && peer.accepts == 2; }));
    EXPECT_EQ(recorder.messageTexts().front(), "TCP/Client Unexpected Disconnect - Attempting to Reconnect");
}

// A TCP client session set up by `configure`, connected to a peer that then drops it (or resets it);
// returns once the session has said something about the drop.
void DropConnectedClient(TIpStrmLog& session, SessionRecorder& recorder,
                         const std::function<void(TIpStrmLog&)>& configure,
                         void (DroppingPeer::*drop)() = &DroppingPeer::dropLatest)
{
    // The peer lives only for this call, so after it returns there is nothing listening on its
    // port for the session's reconnects.
    DroppingPeer peer;
    ASSERT_NO_FATAL_FAILURE(ConnectClient(session, peer, configure));
    recorder.clear();
    (peer.*drop)();
    ASSERT_TRUE(waitUntil([&] { return !recorder.messages.empty(); }));
}

TEST(SessionConnection, APeersResetIsReportedAsSuchBeforeTheReconnect)
{
    TIpStrmLog session;
    SessionRecorder recorder(session);
    DropConnectedClient(session, recorder, [](TIpStrmLog&) {}, &DroppingPeer::resetLatest);
    // The helper returns after the first message, while the reset produces two, so the test waits
    // for the second before comparing.
    ASSERT_TRUE(waitUntil([&] { return recorder.messages.size() >= 2; }));
    EXPECT_EQ(recorder.messageTexts(),
              (std::vector<std::string>{"TCP/Client Disconnection Failed - Connection reset by peer (#10054)",
                                        "TCP/Client Unexpected Disconnect - Attempting to Reconnect"}));
    EXPECT_EQ(session.GetChanInfo(0).LogState, logstateStart);
}

TEST(SessionConnection, WithoutQuickReconnectEveryDropWaitsTheRetryWait)
{
    TIpStrmLog session;
    SessionRecorder recorder(session);
    // Without quick reconnects even the first drop waits the retry wait, which is 10 s when left
    // unset.
    DropConnectedClient(session, recorder, [](TIpStrmLog& s) { s.RetryNoImm = true; });
    EXPECT_EQ(recorder.messageTexts(),
              std::vector<std::string>{"TCP/Client Unexpected Disconnect - Retrying in 10 secs"});
    EXPECT_EQ(session.GetChanInfo(0).RetryTimer->Interval(), 10000);
    EXPECT_EQ(session.GetChanInfo(0).DisconCount, 1);
}

TEST(SessionConnection, WithoutAutoReconnectADropEndsTheSession)
{
    TIpStrmLog session;
    SessionRecorder recorder(session);
    DropConnectedClient(session, recorder, [](TIpStrmLog& s) { s.AutoReconnect = false; });
    EXPECT_EQ(recorder.messageTexts(), std::vector<std::string>{"TCP/Client Disconnected"});
    EXPECT_EQ(recorder.stateValues(), std::vector<TStrmLogState>{logstateNone});
    EXPECT_FALSE(session.GetChanInfo(0).RetryTimer->Enabled());
}

// A close the owner expects (a server's after its answer) is the ordinary end of the connection: told as
// information, and not reconnected. A line sent since makes a close unexpected again.
TEST(SessionConnection, AnExpectedCloseEndsTheConnectionUntilALineIsSent)
{
    for (const bool lineSent : {false, true}) {
        SCOPED_TRACE(lineSent);
        DroppingPeer peer;
        TIpStrmLog session;
        SessionRecorder recorder(session);
        ASSERT_NO_FATAL_FAILURE(ConnectClient(session, peer));
        // Marks the next close on channel 0 as expected.
        session.ExpectPeerClose(0);
        if (lineSent) {
            ASSERT_TRUE(session.SendLine("GET /b HTTP/1.1\r\n\r\n"));
            // Flushed before the drop so that the line has really gone out when the peer closes.
            session.FlushSends();
        }
        recorder.clear();
        peer.dropLatest();
        if (lineSent) {
            ASSERT_TRUE(waitUntil([&] {
                return recorder.hasMessage("TCP/Client Unexpected Disconnect - Attempting to Reconnect");
            }));
            EXPECT_EQ(session.GetChanInfo(0).LogState, logstateStart);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !recorder.messages.empty(); }));
        EXPECT_EQ(recorder.messageTexts(), std::vector<std::string>{"TCP/Client Disconnected by Server"});
        EXPECT_EQ(recorder.messages[0].option, loProtSpecInfo);
        EXPECT_EQ(recorder.stateValues(), std::vector<TStrmLogState>{logstateNone});
        EXPECT_FALSE(session.GetChanInfo(0).RetryTimer->Enabled());
        // An expected close is not counted as a disconnection.
        EXPECT_EQ(session.GetChanInfo(0).DisconCount, 0);
    }
}

// The value starts at -1 so that a failed read gives -1 rather than whatever happened to be in
// memory.
int socketOption(int fd, int level, int option)
{
    int value = -1;
    socklen_t length = sizeof value;
    ::getsockopt(fd, level, option, &value, &length);
    return value;
}

TEST(SessionConnection, KeepAliveFollowsKeepAliveSecs)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // A plain Qt socket with no keep-alive settings of its own, read for the system's default idle
    // time and interval.
    QTcpSocket fresh;
    fresh.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(waitUntil([&] { return fresh.state() == QAbstractSocket::ConnectedState; }));
    const int systemIdle =
        socketOption(static_cast<int>(fresh.socketDescriptor()), IPPROTO_TCP, TCP_KEEPIDLE);
    const int systemInterval =
        socketOption(static_cast<int>(fresh.socketDescriptor()), IPPROTO_TCP, TCP_KEEPINTVL);

    struct Case
    {
        int keepAliveSecs;
        int idleSecs;
        int intervalSecs;
    };
    // Apart from 0, the cases fit an idle time equal to KeepAliveSecs and an interval of
    // KeepAliveSecs divided by 5 in whole numbers (9 gives 1, 30 gives 6), both cut to 32767. With
    // 0 the system's own values stay.
    for (const Case& c : std::vector<Case>{{0, systemIdle, systemInterval},
                                           {9, 9, 1},
                                           {10, 10, 2},
                                           {30, 30, 6},
                                           // Longer than the system takes: cut to its longest.
                                           {3000000, 32767, 32767}}) {
        TIpStrmLog session;
        session.LogProtocol = logprotTcpClient;
        session.SetRemoteHost("127.0.0.1");
        session.RemoteIpPort = std::to_string(server.serverPort());
        session.KeepAliveSecs = c.keepAliveSecs;
        ASSERT_TRUE(session.StartStream());
        ASSERT_TRUE(waitUntil([&] { return session.ReadyToSend(); }));
        // Handle gives the descriptor of the session's own socket, so the options read are the
        // ones the session set.
        const int fd = static_cast<int>(session.GetChanInfo(0).Socket->Handle());
        // Keep-alive is switched on for every case, including 0.
        EXPECT_EQ(socketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1) << c.keepAliveSecs;
        EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), c.idleSecs) << c.keepAliveSecs;
        EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), c.intervalSecs) << c.keepAliveSecs;
    }
}

} // namespace
