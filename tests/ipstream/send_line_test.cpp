/*
 * Drives a TIpStrmLog session's SendLine against loopback peers built from Qt sockets, and checks
 * both the bytes that reach the peer and what the SessionRecorder captured. The UDP and TCP client
 * tests run once for the IPv4 loopback and once for the IPv6 loopback, and they skip IPv6 when
 * IPv6Present reports none. Each TCP fixture listens on a QTcpServer, points the session at the
 * server's port, starts the stream and waits for ReadyToSend before it sends anything. The limit
 * tests leave the peer unread so bytes pile up in the session's socket, then probe the
 * MaxSendBuffer boundary through BufferedByteCount. Every wait polls a condition through
 * waitUntil.
 */
#include "helpers/general.h"
#include "netpack/net_address.h"
#include "session_recorder.h"
#include "wait_until.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/socket.h>

namespace {

// Collects every pending datagram on each poll until at least count have arrived. The result of
// waitUntil is ignored, so on a timeout the caller gets fewer datagrams and its equality check
// fails instead of an assertion here.
std::vector<std::string> readDatagrams(QUdpSocket& peer, std::size_t count)
{
    std::vector<std::string> datagrams;
    waitUntil([&] {
        while (peer.hasPendingDatagrams()) {
            // Sizes the buffer to the next datagram exactly, so each read yields one whole
            // datagram as one string.
            QByteArray data(static_cast<int>(peer.pendingDatagramSize()), '\0');
            peer.readDatagram(data.data(), data.size());
            datagrams.push_back(data.toStdString());
        }
        return datagrams.size() >= count;
    });
    return datagrams;
}

class SendLineOverUdp : public ::testing::TestWithParam<QHostAddress::SpecialAddress>
{
};

// Toggles the session's line-end options between sends. The first line keeps its CR LF. UdpNoCRLF
// drops it for the second. With AddCRLF off, the empty line sends nothing, so exactly three
// datagrams arrive and no empty one sits between "second" and "third".
TEST_P(SendLineOverUdp, EachLineIsOneDatagram)
{
    const QHostAddress loopback(GetParam());
    if (loopback.protocol() == QAbstractSocket::IPv6Protocol && !IPv6Present()) {
        GTEST_SKIP() << "no IPv6 on this machine";
    }
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(loopback, 0));
    TIpStrmLog session;
    SessionRecorder recorder(session);
    // The remote port is the ephemeral port the peer was bound to, because binding with port 0
    // lets the system choose it.
    session.SetRemoteHost(loopback.toString().toStdString());
    session.RemoteIpPort = std::to_string(peer.localPort());
    ASSERT_TRUE(session.StartStream()) << session.LastErrMsg();
    ASSERT_TRUE(session.ReadyToSend());
    EXPECT_TRUE(session.SendLine("first"));
    session.UdpNoCRLF = true;
    EXPECT_TRUE(session.SendLine("second"));
    session.AddCRLF = false;
    EXPECT_TRUE(session.SendLine(""));
    EXPECT_TRUE(session.SendLine("third"));
    EXPECT_EQ(readDatagrams(peer, 3), (std::vector<std::string>{"first\r\n", "second", "third"}));
    // The connect message names the host and port in the same form HostPortText builds, so the
    // IPv6 case is compared in that form too.
    EXPECT_TRUE(recorder.hasMessage("UDP/Client Connected OK to " +
                                    HostPortText(loopback.toString().toStdString(), session.RemoteIpPort)));
}

INSTANTIATE_TEST_SUITE_P(Loopback, SendLineOverUdp,
                         ::testing::Values(QHostAddress::LocalHost, QHostAddress::LocalHostIPv6));

class TcpClientSession : public ::testing::TestWithParam<QHostAddress::SpecialAddress>
{
protected:
    // The session connects as a TCP client to a server listening on an ephemeral loopback port.
    // The wait needs both ReadyToSend and a pending connection, so peer is never taken before the
    // server has accepted it.
    void connectTo(const QHostAddress& loopback)
    {
        ASSERT_TRUE(server.listen(loopback, 0));
        session.LogProtocol = logprotTcpClient;
        session.SetRemoteHost(loopback.toString().toStdString());
        session.RemoteIpPort = std::to_string(server.serverPort());
        ASSERT_TRUE(session.StartStream()) << session.LastErrMsg();
        ASSERT_TRUE(waitUntil([&] { return session.ReadyToSend() && server.hasPendingConnections(); }));
        peer = server.nextPendingConnection();
    }

    QTcpServer server;
    TIpStrmLog session;
    SessionRecorder recorder{session};
    QTcpSocket* peer = nullptr;
};

// Checks both directions. The two lines arrive as "one\r\ntwo\r\n", which is 10 bytes and is why
// the wait stops at size 10. Two newline-ended lines from the peer come back as recorded lines,
// and the trailing "partial" stays pending as LineLen 7 until the peer closes.
TEST_P(TcpClientSession, LinesGoOutAsBytesAndComeBackAsLines)
{
    const QHostAddress loopback(GetParam());
    if (loopback.protocol() == QAbstractSocket::IPv6Protocol && !IPv6Present()) {
        GTEST_SKIP() << "no IPv6 on this machine";
    }
    connectTo(loopback);
    EXPECT_TRUE(session.SendLine("one"));
    EXPECT_TRUE(session.SendLine("two"));
    std::string received;
    ASSERT_TRUE(waitUntil([&] {
        received += peer->readAll().toStdString();
        return received.size() >= 10;
    }));
    EXPECT_EQ(received, "one\r\ntwo\r\n");

    peer->write("back\nand forth\npartial");
    ASSERT_TRUE(waitUntil([&] { return recorder.lines.size() == 2 && session.GetChanInfo(0).LineLen == 7; }));
    EXPECT_EQ(recorder.lineTexts(), (std::vector<std::string>{"back", "and forth"}));

    // The peer goes away: the partial line is delivered and the session reconnects.
    peer->close();
    // The third recorded line is the flushed partial line. After that the entry is back in
    // logstateStart, and because the server is still listening, the reconnect can reach
    // ReadyToSend within the longer 5000 ms wait.
    ASSERT_TRUE(waitUntil([&] { return recorder.lines.size() == 3; }));
    EXPECT_EQ(recorder.lines[2].second, "partial");
    EXPECT_TRUE(recorder.hasMessage("TCP/Client Unexpected Disconnect - Attempting to Reconnect"));
    EXPECT_EQ(session.GetChanInfo(0).LogState, logstateStart);
    ASSERT_TRUE(waitUntil([&] { return session.ReadyToSend(); }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Loopback, TcpClientSession,
                         ::testing::Values(QHostAddress::LocalHost, QHostAddress::LocalHostIPv6));

// As a UDP server, the session learns the sender's address and port from the first datagram it
// receives. SendLine then answers that sender, which is why the peer reads back "answer\r\n" on
// its own bound port.
TEST(SendLineUdpServer, AnswersAnIPv6Sender)
{
    if (!IPv6Present()) {
        GTEST_SKIP() << "no IPv6 on this machine";
    }
    TIpStrmLog session;
    SessionRecorder recorder(session);
    session.LogProtocol = logprotUdpServer;
    session.LocalIpAddr = "::1";
    // freeUdpPort returns the port as text, which is the same form LocalIpPort holds and the start
    // message prints after "[::1]:".
    session.LocalIpPort = freeUdpPort(QHostAddress::LocalHostIPv6);
    ASSERT_TRUE(session.StartStream()) << session.LastErrMsg();
    EXPECT_TRUE(recorder.hasMessage("UDP/Server Started on Address [::1]:" + session.LocalIpPort));
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHostIPv6, 0));
    peer.writeDatagram("question\n", QHostAddress::LocalHostIPv6,
                       static_cast<quint16>(std::stoi(session.LocalIpPort)));
    ASSERT_TRUE(waitUntil([&] { return recorder.lines.size() == 1; }));
    EXPECT_EQ(session.GetChanInfo(0).PeerAddr, "::1");
    EXPECT_EQ(session.GetChanInfo(0).PeerPort, std::to_string(peer.localPort()));
    EXPECT_TRUE(session.SendLine("answer"));
    EXPECT_EQ(readDatagrams(peer, 1), std::vector<std::string>{"answer\r\n"});
}

// Probes the limit with AddCRLF off, so each line adds exactly its own length to the queue. With q
// queued bytes, a line of 65536 - q would bring the total to exactly 65536 (MaxSendBuffer) and is
// refused. A line of 65534 - q leaves 65534 queued, after which "dd" (to 65536) is refused and "e"
// (to 65535) is taken.
TEST(SendLineLimit, QueuedBytesRefuseALineAtTheLimitNotOnlyAbove)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    TIpStrmLog session;
    SessionRecorder recorder(session);
    session.LogProtocol = logprotTcpClient;
    session.AddCRLF = false;
    session.SetRemoteHost("127.0.0.1");
    session.RemoteIpPort = std::to_string(server.serverPort());
    ASSERT_TRUE(session.StartStream());
    ASSERT_TRUE(waitUntil([&] { return session.ReadyToSend(); }));

    // The peer reads nothing: once the system holds all it takes, further bytes stay queued in the socket.
    TSslSocket* socket = session.GetChanInfo(0).Socket;
    // Sends 65000-byte lines until the system stops taking them and something stays queued in the
    // socket, with a cap of 10000 rounds.
    for (int fill = 0; fill < 10000 && socket->BufferedByteCount() == 0; ++fill) {
        ASSERT_TRUE(session.SendLine(std::string(65000, 'a')));
        session.FlushSends();
    }
    // The cast is checked by ASSERT_GT first; an empty queue would make every probe below
    // meaningless.
    const auto queued = static_cast<std::size_t>(socket->BufferedByteCount());
    ASSERT_GT(queued, 0u);
    EXPECT_FALSE(session.SendLine(std::string(65536 - queued, 'b')));
    EXPECT_EQ(session.LastErrMsg(), "TCP/Client Buffer Full Sending Data");
    ASSERT_TRUE(session.SendLine(std::string(65534 - queued, 'c')));
    session.FlushSends();
    EXPECT_EQ(socket->BufferedByteCount(), 65534);
    EXPECT_FALSE(session.SendLine("dd"));
    EXPECT_TRUE(session.SendLine("e"));
    // A successful send clears the error text left by the refused "dd".
    EXPECT_TRUE(session.LastErrMsg().empty());
}

// A TCP client session sending send times of 59 lines of 2 KB (with CR LF) to a peer of the test's own,
// with the system's own buffer sizes: its send buffer grows to megabytes when the peer reads nothing.
class SendTimes : public ::testing::Test
{
protected:
    // Same connection steps as TcpServerClients in the other file, but for a single client, and it
    // also keeps the session's socket so the tests can read its queued byte count.
    void SetUp() override
    {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        session.LogProtocol = logprotTcpClient;
        session.SetRemoteHost("127.0.0.1");
        session.RemoteIpPort = std::to_string(server.serverPort());
        ASSERT_TRUE(session.StartStream());
        ASSERT_TRUE(waitUntil([&] { return session.ReadyToSend() && server.hasPendingConnections(); }));
        peer = server.nextPendingConnection();
        socket = session.GetChanInfo(0).Socket;
    }

    // The lines of one send time that the session took.
    int sendTime()
    {
        // Counts the lines that SendLine accepted. Refused lines are dropped, not retried, so the
        // total measures what the session let through.
        int taken = 0;
        for (int n = 0; n < linesPerSendTime; ++n) {
            taken += session.SendLine(line) ? 1 : 0;
        }
        session.FlushSends();
        return taken;
    }

    static constexpr int linesPerSendTime = 59;
    const std::string line = std::string(2046, 'l');
    QTcpServer server;
    TIpStrmLog session;
    SessionRecorder recorder{session};
    QTcpSocket* peer = nullptr;
    TSslSocket* socket = nullptr;
};

TEST_F(SendTimes, AReaderThatKeepsUpGetsEveryLineOfEverySendTime)
{
    std::size_t received = 0;
    int taken = 0;
    for (int time = 0; time < 15; ++time) {
        taken += sendTime();
        ASSERT_TRUE(waitUntil([&] {
            received += static_cast<std::size_t>(peer->readAll().size());
            // The reader must receive exactly 2048 bytes per accepted line before the next send
            // time starts, which keeps the system's buffers near empty.
            return received == static_cast<std::size_t>(taken) * 2048;
        }));
    }
    EXPECT_EQ(taken, 15 * linesPerSendTime);
    EXPECT_FALSE(recorder.hasMessage("TCP/Client Buffer Full Sending Data"));
}

TEST_F(SendTimes, APeerThatReadsNothingHoldsNoMoreThanTheLimitAndASendTime)
{
    peer->setReadBufferSize(4096); // Qt takes no more for the test than that
    int taken = 0;
    for (int time = 0; time < 15; ++time) {
        taken += sendTime();
        // The queue may exceed the limit by at most one send time: 65536 + 120832 = 186368 bytes
        // with the default MaxSendBuffer.
        EXPECT_LE(socket->BufferedByteCount(), session.MaxSendBuffer + linesPerSendTime * 2048);
        // The condition is never true, so this only waits its full 20 ms.
        waitUntil([] { return false; }, 20); // the system takes what it can meanwhile
    }
    EXPECT_LT(taken, 15 * linesPerSendTime);
    EXPECT_TRUE(recorder.hasMessage("TCP/Client Buffer Full Sending Data"));
    // What the system holds unsent counts against the limit: the lines taken are what the peer's window
    // held, the limit and a send time, not the megabytes the system would take.
    EXPECT_LT(taken * 2048, 1000000) << taken << " lines";

    // The peer goes without reading: what the system never took is told, with the number of its lines.
    const linger now{1, 0};
    ::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    // With a zero-second linger, abort resets the connection instead of closing it gracefully, so
    // the session sees a reset while lines are still unsent.
    peer->abort();
    ASSERT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LogState != logstateOK; }));
    const auto told =
        std::find_if(recorder.messages.begin(), recorder.messages.end(), [](const auto& message) {
            return message.text.rfind("TCP/Client Not Delivered - ", 0) == 0;
        });
    ASSERT_NE(told, recorder.messages.end());
    // The number right after the prefix is the count of lines the message reports. The checks
    // require it to be at least one and fewer than the lines accepted, since the peer's window did
    // take some.
    const long long lines = std::stoll(told->text.substr(std::string("TCP/Client Not Delivered - ").size()));
    EXPECT_GT(lines, 0);
    EXPECT_LT(lines, taken);
    EXPECT_NE(told->text.find(" Lines Counted as Sent - Connection reset by peer (#10054)"),
              std::string::npos)
        << told->text;
    EXPECT_EQ(told->option, loProtSpecErr);
}

// A session that was never started refuses the line and logs the "Not Started" message under the
// default "None" prefix.
TEST(SendLineLimit, NotStartedRefusesTheLine)
{
    TIpStrmLog session;
    SessionRecorder recorder(session);
    EXPECT_FALSE(session.SendLine("x"));
    EXPECT_EQ(recorder.messageTexts(), std::vector<std::string>{"None Not Started"});
}

} // namespace
