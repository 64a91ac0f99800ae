/*
 * Tests how a session with CheckPing on uses its ping before and between connections. Cases cover
 * a TCP client whose host name the ping resolves, a reply from another address, a ping that cannot
 * be sent, and a UDP client that closes on a failed ping and reopens on a good one. Further cases
 * cover timer intervals that are too long, and pings that end after a stop, a restart or the
 * session's destruction. The fixture's PingSeam sends pings through a hook that lets a test make
 * hosts stop answering. fireRetryTimer runs the retry timer's handler at once, so no test waits
 * out an interval. Results come in later, so each check waits for the messages or states it
 * expects.
 */
#include "netpack/socket_errors.h"
#include "ping_seam.h"
#include "session_recorder.h"
#include "wait_until.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace {

class SessionPing : public ::testing::Test
{
protected:
    // The pings in flight, and the retry timer, are given time to show what they do.
    bool pingsDone()
    {
        // Waits until no ping thread is running, so every result has been handed back before the
        // checks.
        return waitUntil([] { return TPingThread::Running() == 0; });
    }

    // Built before each test and destroyed after it; its destructor waits for running pings and
    // removes the hook.
    PingSeam seam;
};

TEST_F(SessionPing, TcpClientNameIsResolvedByThePingAndNotLookedUpAgain)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const std::string port = std::to_string(server.serverPort());
    TIpStrmLog session;
    SessionRecorder recorder(session);
    session.LogProtocol = logprotTcpClient;
    session.SetRemoteHost("localhost");
    session.RemoteIpPort = port;
    session.CheckPing = true;
    ASSERT_TRUE(session.StartStream());
    // Right after the start only the ping has begun and the address is still unknown: the name is
    // resolved from the ping's result.
    EXPECT_EQ(recorder.messageTexts(), std::vector<std::string>{"TCP/Client Start Ping to localhost"});
    EXPECT_FALSE(session.GetChanInfo(0).AddrKnown);

    ASSERT_TRUE(waitUntil([&] { return session.ReadyToSend(); }));
    const std::vector<std::string> expected = {
        "TCP/Client Start Ping to localhost",
        "TCP/Client Name Looked up OK, Address 127.0.0.1",
        "TCP/Client Opening Connection to localhost:" + port,
        "TCP/Client Connected OK",
    };
    EXPECT_EQ(recorder.messageTexts(), expected);
    // Only Start and then OK: the ping and the lookup bring no state of their own.
    EXPECT_EQ(recorder.stateValues(), (std::vector<TStrmLogState>{logstateStart, logstateOK}));
    const TStrmChanInfo info = session.GetChanInfo(0);
    EXPECT_TRUE(info.AddrKnown);
    EXPECT_EQ(info.RemoteAddr, "127.0.0.1");
    EXPECT_EQ(info.SocFamily, sfIPv4);
    EXPECT_EQ(info.RetryCount, 0) << "the connect clears what the ping counted";

    // A ping that succeeds while the socket is connected makes no second connection.
    recorder.clear();
    // Another ping goes out while the socket is connected; the host answers, and the session only
    // warns.
    fireRetryTimer(session);
    ASSERT_TRUE(pingsDone());
    ASSERT_TRUE(waitUntil([&] { return !recorder.messages.empty(); }));
    EXPECT_EQ(recorder.messageTexts(),
              std::vector<std::string>{
                  "TCP/Client !! Warning, Data Socket Already Connecting or Connecting to Server"});
    // That ping is counted even though it succeeded.
    EXPECT_EQ(session.GetChanInfo(0).RetryCount, 1);
    // Exactly one connection reached the server: one is pending, and no second one comes within
    // 200 ms.
    EXPECT_NE(server.nextPendingConnection(), nullptr);
    EXPECT_FALSE(server.waitForNewConnection(200));
}

TEST_F(SessionPing, AReplyFromAnotherAddressIsAFailedPing)
{
    TIpStrmLog session;
    SessionRecorder recorder(session);
    session.LogProtocol = logprotTcpClient;
    session.SetRemoteHost("0.0.0.0");
    session.RemoteIpPort = "514";
    session.CheckPing = true;
    ASSERT_TRUE(session.StartStream());
    ASSERT_TRUE(waitUntil([&] { return recorder.messages.size() == 3; }));
    const std::vector<std::string> expected = {
        "TCP/Client Start Ping to 0.0.0.0",
        "TCP/Client Ping Did Not Reach Host, Request IP 0.0.0.0, Reply IP 127.0.0.1",
        "TCP/Client Failed Ping to 0.0.0.0, Retrying in 10 secs",
    };
    EXPECT_EQ(recorder.messageTexts(), expected);
    // The middle message is logged with the protocol error option.
    EXPECT_EQ(recorder.messages[1].option, loProtSpecErr);
    // The session stays in Start with the retry timer armed.
    EXPECT_EQ(session.GetChanInfo(0).LogState, logstateStart);
    EXPECT_TRUE(session.GetChanInfo(0).RetryTimer->Enabled());
}

// Without the right to an ICMP socket every ping fails at once: the error says why, so the user can allow
// unprivileged ICMP or switch the ping off.
TEST_F(SessionPing, APingThatCannotBeSentReportsTheCause)
{
    // Replaces the seam's hook for this test; every ping fails at once with an access error.
    SetPingEcho([](const TPingRequest& request) {
        TPingResult result;
        result.ErrCode = sockErrAccess;
        result.PingAddr = request.Host;
        result.PingFamily = sfIPv4;
        return result;
    });
    TIpStrmLog session;
    SessionRecorder recorder(session);
    // No LogProtocol is set, and the "UDP/Client" messages show the session working as a UDP
    // client.
    session.SetRemoteHost("127.0.0.1");
    session.RemoteIpPort = "514";
    session.CheckPing = true;
    session.RetryWaitSecs = 1;
    ASSERT_TRUE(session.StartStream());
    const std::string failure =
        "UDP/Client Failed Ping to 127.0.0.1 - Permission denied (#10013), Retrying in 1 secs";
    ASSERT_TRUE(waitUntil([&] { return recorder.hasMessage(failure); }));
    EXPECT_EQ(session.LastErrMsg(), failure);
    EXPECT_EQ(session.GetChanInfo(0).LogState, logstateStart);
    EXPECT_TRUE(session.GetChanInfo(0).RetryTimer->Enabled());
}

TEST_F(SessionPing, UdpClientClosesOnAFailedPingAndReopensOnAGoodOne)
{
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    const std::string port = std::to_string(peer.localPort());
    TIpStrmLog session;
    SessionRecorder recorder(session);
    session.SetRemoteHost("127.0.0.1");
    session.RemoteIpPort = port;
    session.CheckPing = true;
    // A wait of 0 is replaced by 10 on start, as the next check shows.
    session.PingWaitSecs = 0;
    session.RetryWaitSecs = 60;
    ASSERT_TRUE(session.StartStream());
    EXPECT_EQ(session.PingWaitSecs, 10);
    EXPECT_EQ(recorder.stateValues(), std::vector<TStrmLogState>{logstateStart});
    // A UDP client with CheckPing is not ready to send until its first ping succeeds.
    EXPECT_FALSE(session.ReadyToSend());

    ASSERT_TRUE(waitUntil([&] { return session.ReadyToSend(); }));
    const std::string connected = "UDP/Client Connected OK to 127.0.0.1:" + port;
    EXPECT_EQ(recorder.messageTexts(),
              (std::vector<std::string>{"UDP/Client Start Ping to 127.0.0.1", connected}));
    // The next ping follows after the retry wait.
    TNetTimer* timer = session.GetChanInfo(0).RetryTimer;
    EXPECT_TRUE(timer->Enabled());
    // A retry wait of 60 seconds becomes an interval of 60000 ms.
    EXPECT_EQ(timer->Interval(), 60000);
    EXPECT_EQ(session.GetChanInfo(0).RetryCount, 0);

    // Pings still go out, but with a timeout of 0, so the next one fails.
    seam.hostsAnswer(false);
    recorder.clear();
    fireRetryTimer(session);
    // A failed ping closes the UDP socket: the disconnect is reported, the socket is closed and
    // SendLine refuses the line.
    ASSERT_TRUE(waitUntil([&] { return recorder.messages.size() == 2; }));
    EXPECT_EQ(recorder.messageTexts(),
              (std::vector<std::string>{"UDP/Client Unexpected Disconnect - Attempting to Reconnect",
                                        "UDP/Client Failed Ping to 127.0.0.1, Retrying in 60 secs"}));
    EXPECT_EQ(recorder.stateValues(), std::vector<TStrmLogState>{logstateStart});
    EXPECT_EQ(session.GetChanInfo(0).Socket->State(), sockClosed);
    EXPECT_FALSE(session.ReadyToSend());
    EXPECT_FALSE(session.SendLine("lost"));
    EXPECT_EQ(session.GetChanInfo(0).RetryCount, 1);
    EXPECT_TRUE(timer->Enabled());

    seam.hostsAnswer(true);
    recorder.clear();
    // A good ping reopens the socket without a ping-start message and resets the retry count to 0.
    fireRetryTimer(session);
    ASSERT_TRUE(waitUntil([&] { return session.ReadyToSend(); }));
    EXPECT_EQ(recorder.messageTexts(), std::vector<std::string>{connected});
    EXPECT_EQ(recorder.stateValues(), std::vector<TStrmLogState>{logstateOK});
    EXPECT_EQ(session.GetChanInfo(0).RetryCount, 0);
    EXPECT_TRUE(session.SendLine("back"));
    ASSERT_TRUE(waitUntil([&] { return peer.hasPendingDatagrams(); }));
    EXPECT_EQ(peer.receiveDatagram().data().toStdString(), "back\r\n");
    session.StopStream();
}

TEST_F(SessionPing, WaitsTooLongForATimerAreCutToTheLongestOne)
{
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    TIpStrmLog session;
    session.SetRemoteHost("127.0.0.1");
    session.RemoteIpPort = std::to_string(peer.localPort());
    session.CheckPing = true;
    // 3,000,000 seconds is 3,000,000,000 ms, more than the largest int, 2,147,483,647, so the
    // interval is set to that largest int.
    session.PingWaitSecs = 3000000;
    session.RetryWaitSecs = 3000000;
    ASSERT_TRUE(session.StartStream());
    ASSERT_TRUE(waitUntil([&] { return session.ReadyToSend(); }));
    TNetTimer* timer = session.GetChanInfo(0).RetryTimer;
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), std::numeric_limits<int>::max());
    session.StopStream();
}

TEST_F(SessionPing, APingEndingAfterAStopOrARestartChangesNothingButTheCount)
{
    // The stopped stream's ping is made to fail, so it has a result to report if the stop did not
    // silence it.
    seam.hostsAnswer(false);
    TIpStrmLog session;
    SessionRecorder recorder(session);
    session.SetRemoteHost("127.0.0.1");
    session.CheckPing = true;
    ASSERT_TRUE(session.StartStream());
    session.StopStream();
    recorder.clear();
    // After the stop, the ping's end reports nothing, sets no state and arms no timer; only
    // RetryCount rises, to 1.
    ASSERT_TRUE(pingsDone());
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_TRUE(recorder.states.empty());
    EXPECT_EQ(session.GetChanInfo(0).RetryCount, 1);
    EXPECT_FALSE(session.GetChanInfo(0).RetryTimer->Enabled());

    // A restart while the ping of the stopped stream is still out: only the new ping counts.
    ASSERT_TRUE(session.AllStopped());
    // The first restart is stopped while its ping may still be out, and the second start sends a
    // new ping.
    ASSERT_TRUE(session.StartStream());
    session.StopStream();
    ASSERT_TRUE(session.AllStopped());
    ASSERT_TRUE(session.StartStream());
    recorder.clear();
    ASSERT_TRUE(pingsDone());
    ASSERT_TRUE(waitUntil([&] { return !recorder.messages.empty(); }));
    // Events still queued are handled, so a late message from an earlier ping would show in the
    // check below.
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.messageTexts(),
              std::vector<std::string>{"UDP/Client Failed Ping to 127.0.0.1, Retrying in 10 secs"});
    // The count ends at 1, so the pings of the stopped starts added nothing.
    EXPECT_EQ(session.GetChanInfo(0).RetryCount, 1);
}

TEST_F(SessionPing, APingEndingAfterTheSessionIsGoneTouchesNothing)
{
    int reports = 0;
    auto session = std::make_unique<TIpStrmLog>();
    session->onLogProgEvent = [&](TIpStrmLog*, int, TLogOption, const std::string&) { ++reports; };
    session->SetRemoteHost("127.0.0.1");
    session->CheckPing = true;
    ASSERT_TRUE(session->StartStream());
    // The single report is the ping's start.
    ASSERT_EQ(reports, 1);
    // The session is destroyed while its ping is out; the count staying at 1 shows that the ping's
    // end reached no handler.
    session.reset();
    ASSERT_TRUE(pingsDone());
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 1);
}

} // namespace
