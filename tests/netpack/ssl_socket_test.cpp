/*
 * Checks TSslSocket without TLS. The fixture points it at a QTcpServer listening on a loopback
 * port that the system picks, records each connected and closed event with its error code in the
 * order they come, and hands out the server's side of a connection through accept(). Tests
 * connect, send data, and shut down or reset the peer with raw system calls, then wait for the
 * socket's state or events. Where the system must learn of the peer's close before the socket
 * does, they call poll on the socket's own descriptor. Tests without the fixture cover the DNS
 * lookup and UDP datagrams.
 */
#include "netpack/socket_errors.h"
#include "netpack/ssl_socket.h"
#include "wait_until.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>

namespace {

// Reads an int socket option from the socket's descriptor. The result of getsockopt is ignored, so
// a failed read returns the initial 0.
int socketOption(const TSslSocket& socket, int level, int option)
{
    int value = 0;
    socklen_t length = sizeof value;
    getsockopt(static_cast<int>(socket.Handle()), level, option, &value, &length);
    return value;
}

class SslSocketTcp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        socket.Addr = "127.0.0.1";
        socket.Port = std::to_string(server.serverPort());
        // Each event becomes a string such as "connected 0", so a test can compare the whole
        // sequence with one vector.
        socket.OnSessionConnected = [this](TSslSocket*, std::uint16_t error) {
            events.push_back("connected " + std::to_string(error));
        };
        socket.OnSessionClosed = [this](TSslSocket*, std::uint16_t error) {
            events.push_back("closed " + std::to_string(error));
        };
    }

    QTcpSocket* accept()
    {
        // The result of the wait is not checked, so if nothing arrives, nextPendingConnection
        // returns null.
        waitUntil([&] { return server.hasPendingConnections(); });
        return server.nextPendingConnection();
    }

    QTcpServer server;
    TSslSocket socket;
    std::vector<std::string> events;
};

TEST_F(SslSocketTcp, ARefusedConnectIsReportedAndThenClosed)
{
    // The port is set again from the server that is about to close, so the connect goes to a port
    // where nothing listens.
    socket.Port = std::to_string(server.serverPort());
    server.close();
    socket.Connect();
    // Connect returns while still connecting, so the refusal comes later through the events: first
    // a connected event with code 10061, then a closed one.
    EXPECT_EQ(socket.State(), sockConnecting);
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector<std::string>{"connected 10061", "closed 10061"}));
    EXPECT_EQ(socket.State(), sockClosed);
    EXPECT_EQ(socket.LastError(), sockErrConnectionRefused);
}

TEST_F(SslSocketTcp, KeepAliveAndBuffersApplyToTheConnection)
{
    // The custom keep-alive times are given in milliseconds and applied in whole seconds: 30000
    // becomes TCP_KEEPIDLE 30 and 6000 becomes TCP_KEEPINTVL 6.
    socket.KeepAliveOnOff = keepAliveCustom;
    socket.KeepAliveTime = 30000;
    socket.KeepAliveInterval = 6000;
    socket.Connect();
    ASSERT_TRUE(waitUntil([&] { return socket.State() == sockConnected; }));
    EXPECT_EQ(socketOption(socket, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(socketOption(socket, IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(socketOption(socket, IPPROTO_TCP, TCP_KEEPINTVL), 6);

    const int before = socket.ReceiveBufferSize();
    // Asking for a quarter of the current size must leave the buffer as it is.
    socket.RaiseReceiveBuffer(before / 4);
    EXPECT_EQ(socket.ReceiveBufferSize(), before) << "never lowered";
    socket.RaiseReceiveBuffer(before * 2);
    // At least double, not exactly, because the system may set more than it was asked for.
    EXPECT_GE(socket.ReceiveBufferSize(), before * 2);
    EXPECT_FALSE(socket.GetLocalPort().empty());
    EXPECT_EQ(socket.GetPeerPort(), std::to_string(server.serverPort()));
}

TEST_F(SslSocketTcp, CloseLetsQueuedBytesGoFirst)
{
    socket.Connect();
    ASSERT_TRUE(waitUntil([&] { return socket.State() == sockConnected; }));
    QTcpSocket* peer = accept();
    // More than the system takes from an unread connection: the rest waits in the socket.
    const std::string data(16 << 20, 'q');
    // Send counts all 16 MiB as taken even though the peer reads nothing; the part the system
    // refuses stays queued in the socket.
    ASSERT_EQ(socket.Send(data), static_cast<int>(data.size()));
    socket.Flush();
    EXPECT_GT(socket.BufferedByteCount(), 0);
    // Close must not drop that queue. The state leaves sockConnected at once, but reaches
    // sockClosed only after the peer has read every byte.
    socket.Close();
    EXPECT_NE(socket.State(), sockConnected);
    std::string received;
    ASSERT_TRUE(waitUntil([&] {
        received += peer->readAll().toStdString();
        return received.size() == data.size() && socket.State() == sockClosed;
    }));
    EXPECT_EQ(events.back(), "closed 0");
    // Once the socket is closed, a send is refused with sockErrNotConnected instead of being
    // queued.
    EXPECT_EQ(socket.Send("late"), -1);
    EXPECT_EQ(socket.LastError(), sockErrNotConnected);
}

// Waits, without the event loop, until the system has the peer's close for the socket.
bool peerCloseArrived(const TSslSocket& socket, short events)
{
    // Watches only the given events. The 10 second timeout makes a close that never arrives return
    // false instead of hanging.
    pollfd watched{static_cast<int>(socket.Handle()), events, 0};
    return poll(&watched, 1, 10000) == 1;
}

TEST_F(SslSocketTcp, BytesSentAfterThePeerStoppedSendingStillReachIt)
{
    socket.Connect();
    ASSERT_TRUE(waitUntil([&] { return socket.State() == sockConnected; }));
    QTcpSocket* peer = accept();
    // The peer still reads: what the socket took before it saw the close must not be dropped with it.
    ASSERT_EQ(socket.Send("after the close\r\n"), 17);
    ::shutdown(static_cast<int>(peer->socketDescriptor()), SHUT_WR);
    // POLLRDHUP is raised by the peer's half close (SHUT_WR), and the socket has not yet handled
    // it.
    ASSERT_TRUE(peerCloseArrived(socket, POLLRDHUP));
    std::string received;
    ASSERT_TRUE(waitUntil([&] {
        received += peer->readAll().toStdString();
        // The wait ends only when both sides are down, and the peer is read once more afterwards,
        // so no bytes that arrive at the end are missed.
        return socket.State() == sockClosed && peer->state() == QAbstractSocket::UnconnectedState;
    }));
    received += peer->readAll().toStdString();
    EXPECT_EQ(received, "after the close\r\n");
}

TEST_F(SslSocketTcp, ASendOnAConnectionTheSystemKnowsResetIsRefusedAndCloses)
{
    socket.Connect();
    ASSERT_TRUE(waitUntil([&] { return socket.State() == sockConnected; }));
    QTcpSocket* peer = accept();
    // An SO_LINGER of {on, 0 seconds} makes the following abort send a reset instead of an orderly
    // close.
    const linger now{1, 0};
    ::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    peer->abort();
    ASSERT_TRUE(peerCloseArrived(socket, POLLERR | POLLHUP));
    // The system already knows of the reset, so Send must fail at once with sockErrConnectionReset
    // instead of counting bytes that can never arrive.
    EXPECT_EQ(socket.Send("lost if counted\r\n"), -1);
    EXPECT_EQ(socket.LastError(), sockErrConnectionReset);
    // Later sends are refused too, and the closed event then carries the reset code 10054.
    EXPECT_EQ(socket.Send("and the next\r\n"), -1);
    ASSERT_TRUE(waitUntil([&] { return socket.State() == sockClosed; }));
    EXPECT_EQ(events, (std::vector<std::string>{"connected 0", "closed 10054"}));
}

TEST_F(SslSocketTcp, ACloseWaitsForEveryQueuedByteWhateverSendEndedBefore)
{
    // A second connection, whose write ends this one's first burst: the system takes that burst whole.
    TSslSocket other;
    other.Addr = socket.Addr;
    other.Port = socket.Port;
    socket.Connect();
    other.Connect();
    ASSERT_TRUE(waitUntil([&] { return socket.State() == sockConnected && other.State() == sockConnected; }));
    QTcpSocket* peer = accept();
    // The second pending connection belongs to other. Its server side is accepted and deleted
    // because only the first peer is read.
    delete accept();
    ASSERT_EQ(socket.Send(std::string(1000, 'a')), 1000);
    ASSERT_EQ(other.Send("b"), 1);
    // More than the system takes at once, with the close right behind it.
    const std::string data(8 << 20, 'q');
    // The 1000 bytes sent first and these 8 MiB are all queued ahead of the Close that follows,
    // and the peer must receive all of them.
    ASSERT_EQ(socket.Send(data), static_cast<int>(data.size()));
    socket.Flush();
    socket.Close();
    std::size_t received = 0;
    const bool ended = waitUntil(
        [&] {
            received += static_cast<std::size_t>(peer->readAll().size());
            return socket.State() == sockClosed && peer->state() == QAbstractSocket::UnconnectedState;
        },
        30000);
    received += static_cast<std::size_t>(peer->readAll().size());
    ASSERT_TRUE(ended);
    // Exactly 1000 + 8388608 bytes: nothing is lost and nothing is sent twice.
    EXPECT_EQ(received, 1000 + data.size());
    EXPECT_EQ(events.back(), "closed 0");
}

// A global, because Qt's message handler is a plain function pointer and cannot capture the test's
// vector.
std::vector<std::string>* capturedMessages = nullptr;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    // Valid only while capturedMessages points at a live vector, which means between installing
    // the handler and restoring the previous one.
    capturedMessages->push_back(text.toStdString());
}

TEST_F(SslSocketTcp, TheWriterLetsGoOfADescriptorOnceQtHasClosedIt)
{
    // The owner takes what the peer sent one byte at a time, so that the close goes on over many passes.
    socket.OnDataAvailable = [](TSslSocket* sender, std::uint16_t) {
        char byte = 0;
        sender->Receive(&byte, 1);
    };
    socket.Connect();
    ASSERT_TRUE(waitUntil([&] { return socket.State() == sockConnected; }));
    QTcpSocket* peer = accept();
    // The descriptor number is kept so that the test can later prove the system reused it for a
    // new connection.
    const qintptr number = socket.Handle();
    // The peer reads nothing: the system takes part, the rest waits in the writer.
    const std::string data(16 << 20, 'q');
    ASSERT_EQ(socket.Send(data), static_cast<int>(data.size()));
    socket.Flush();
    ASSERT_TRUE(
        waitUntil([&] { return socket.BufferedByteCount() < static_cast<std::int64_t>(data.size()); }));
    ASSERT_GT(socket.BufferedByteCount(), 0);
    // The peer sends 200 bytes and then half-closes. The one-byte reads keep the socket busy with
    // that input while its write is still pending.
    peer->write(std::string(200, 'r').c_str());
    peer->flush();
    ::shutdown(static_cast<int>(peer->socketDescriptor()), SHUT_WR);
    ASSERT_TRUE(waitUntil([&] { return socket.State() != sockConnected; }));
    // Once the descriptor is closed, the rest of the queue is discarded, so the count must drop to
    // zero.
    EXPECT_EQ(socket.BufferedByteCount(), 0) << "nothing more can go on a descriptor Qt has closed";

    // A new connection is given the same number while this one is still closing.
    std::vector<std::string> messages;
    capturedMessages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    // A new descriptor takes the lowest free number. The assertion below checks that this gave it
    // the closing socket's old number.
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.serverPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(other, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    QTcpSocket* otherPeer = accept();
    const bool closed = waitUntil([&] { return socket.State() == sockClosed; });
    // Gives stray bytes from the old connection 500 ms to show up on the new one. If otherPeer is
    // null, the check is skipped.
    const bool strayBytes = otherPeer && waitUntil([&] { return otherPeer->bytesAvailable() > 0; }, 500);
    // The previous handler is restored before any ASSERT can return early, so the global never
    // outlives the local vector it points to.
    qInstallMessageHandler(previous);
    ::close(other);
    ASSERT_EQ(other, number);
    ASSERT_TRUE(connected && otherPeer && closed);
    EXPECT_FALSE(strayBytes) << "bytes of the closed connection reached the new one";
    // No Qt warning may have been logged while the old connection was closing, for example about
    // the descriptor it shares with the new socket.
    EXPECT_EQ(messages, std::vector<std::string>{});
}

TEST_F(SslSocketTcp, AnExceptionInAHandlerGoesToTheBackgroundHandlerAndCloses)
{
    socket.Connect();
    ASSERT_TRUE(waitUntil([&] { return socket.State() == sockConnected; }));
    QTcpSocket* peer = accept();
    std::string caught;
    // The throwing handler is installed after the connect, so the exception is raised by the byte
    // that the peer writes next.
    socket.OnDataAvailable = [](TSslSocket*, std::uint16_t) { throw std::runtime_error("handler failed"); };
    // Only the message is captured. The bool out-parameter is left as it is, and the socket must
    // close regardless.
    socket.OnBgException = [&](QObject*, const std::exception& error, bool&) { caught = error.what(); };
    peer->write("x");
    ASSERT_TRUE(waitUntil([&] { return socket.State() == sockClosed; }));
    EXPECT_EQ(caught, "handler failed");
}

TEST_F(SslSocketTcp, APeersResetIsToldFromItsOrderlyClose)
{
    struct Case
    {
        std::string name;
        bool reset;
        std::string sentFirst;
        std::string closed;
    };
    // Each case runs on the same socket, which reconnects after the previous case has closed it. A
    // reset must report 10054 and an orderly close must report 0, whether or not data came first.
    const std::vector<Case> cases = {
        {"orderly close", false, "", "closed 0"},
        {"orderly close after data", false, "line\r", "closed 0"},
        {"reset", true, "", "closed 10054"},
        {"reset after data", true, "line\r", "closed 10054"},
    };
    for (const Case& c : cases) {
        // Events from the previous case are cleared, so each case sees exactly its own connected
        // and closed pair.
        events.clear();
        std::string received;
        socket.OnDataAvailable = [&](TSslSocket* sender, std::uint16_t) {
            char buffer[2048];
            const int count = sender->Receive(buffer, sizeof buffer);
            // A negative count, meaning an error, appends nothing instead of passing a huge size
            // to append.
            received.append(buffer, static_cast<std::size_t>(std::max(count, 0)));
        };
        socket.Connect();
        ASSERT_TRUE(waitUntil([&] { return socket.State() == sockConnected; })) << c.name;
        QTcpSocket* peer = accept();
        peer->write(c.sentFirst.data(), static_cast<qint64>(c.sentFirst.size()));
        peer->flush();
        // With no data to send, the size is already 0, so this wait ends at once.
        ASSERT_TRUE(waitUntil([&] { return received.size() == c.sentFirst.size(); })) << c.name;
        if (c.reset) {
            const linger now{1, 0};
            ::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            // An SO_LINGER of zero turns this abort into a reset, whereas disconnectFromHost
            // closes in order.
            peer->abort();
        } else {
            peer->disconnectFromHost();
        }
        ASSERT_TRUE(waitUntil([&] { return socket.State() == sockClosed; })) << c.name;
        EXPECT_EQ(events, (std::vector<std::string>{"connected 0", c.closed})) << c.name;
        // The peer is freed here because the server only hands it out and each case accepts a new
        // one.
        delete peer;
    }
}

TEST(SslSocketLookup, CancelReportsBeforeItReturns)
{
    TSslSocket socket;
    std::vector<std::uint16_t> results;
    socket.OnDnsLookupDone = [&](TSslSocket*, std::uint16_t error) { results.push_back(error); };
    socket.DnsLookup("localhost");
    // Cancelling reports sockErrInterrupted through OnDnsLookupDone before CancelDnsLookup
    // returns, so the result can be checked on the very next line.
    socket.CancelDnsLookup();
    EXPECT_EQ(results, std::vector<std::uint16_t>{sockErrInterrupted});
    // A second cancel has no lookup left to cancel and must not report again.
    socket.CancelDnsLookup();
    EXPECT_EQ(results.size(), 1u) << "nothing to cancel";

    // IPv4 only, so the first result for localhost must be the IPv4 loopback address instead of
    // ::1.
    socket.SocketFamily = sfIPv4;
    socket.DnsLookup("localhost");
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1], 0);
    ASSERT_FALSE(socket.DnsResult.empty());
    EXPECT_EQ(socket.DnsResult.front(), "127.0.0.1");
}

TEST(SslSocketUdp, DatagramsGoToAndComeFromSocketAddresses)
{
    TSslSocket listener;
    listener.Proto = "udp";
    listener.Addr = "127.0.0.1";
    // Port "0" lets the system choose the port, which GetLocalPort then reports.
    listener.Port = "0";
    listener.Listen();
    EXPECT_EQ(listener.State(), sockListening);
    TSslSocket client;
    client.Proto = "udp";
    // A UDP socket counts as connected right after Connect, without a peer address, and each
    // datagram gets its address from SendTo.
    client.Connect();
    EXPECT_EQ(client.State(), sockConnected);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(listener.GetLocalPort())));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(client.SendTo(to, "datagram"), 8);
    bool available = false;
    listener.OnDataAvailable = [&](TSslSocket*, std::uint16_t) { available = true; };
    ASSERT_TRUE(waitUntil([&] { return available; }));
    char buffer[4] = {};
    sockaddr_in from{};
    // The 8-byte datagram is read into a 4-byte buffer: only "data" arrives, and the other 4 bytes
    // are discarded with the datagram.
    EXPECT_EQ(listener.ReceiveFrom(buffer, sizeof buffer, from), 4) << "the rest of a long datagram is lost";
    EXPECT_EQ(std::string(buffer, 4), "data");
    EXPECT_EQ(ntohs(from.sin_port), std::stoi(client.GetLocalPort()));
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    // The cut-off datagram has been consumed whole, so nothing is left and the read returns 0.
    EXPECT_EQ(listener.ReceiveFrom(buffer, sizeof buffer, from), 0);
}

} // namespace
