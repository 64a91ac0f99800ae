#include "netpack/socket_errors.h"
#include "netpack/ssl_context.h"
#include "netpack/ssl_layer.h"
#include "netpack/ssl_socket.h"
#include "tcp_figures_hook.h"
#include "test_certs.h"
#include "wait_until.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The far end of a connection, on raw descriptors so that nothing reads it behind the test's back: it
// reads only when told, in clear or through TLS, and counts the whole lines it got.
class TSlowPeer
{
public:
    // A small window, inherited by the accepted connection, makes the sender's bytes soon wait.
    TSlowPeer(bool tls, bool smallWindow)
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (smallWindow) {
            const int small = 8192;
            ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        if (tls) {
            context = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_file(context, TestPki().cert("server").c_str(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(context, TestPki().key("server").c_str(), SSL_FILETYPE_PEM);
        }
    }
    ~TSlowPeer()
    {
        SSL_free(session);
        SSL_CTX_free(context);
        if (connection >= 0) {
            ::close(connection);
        }
        ::close(listener);
    }
    TSlowPeer(const TSlowPeer&) = delete;
    TSlowPeer& operator=(const TSlowPeer&) = delete;

    std::uint16_t Port() const { return port; }

    // Accepted, and through its handshake when TLS.
    bool Ready()
    {
        if (connection < 0) {
            connection = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (connection >= 0 && context != nullptr) {
                session = SSL_new(context);
                SSL_set_fd(session, connection);
                SSL_set_accept_state(session);
            }
        }
        return connection >= 0 && (session == nullptr || SSL_do_handshake(session) == 1);
    }

    // Reads all that the sender's system took: the sender's event loop does not run meanwhile, so once its
    // system's send queue is empty, what is left to read is the last of it.
    void ReadAll(int sender)
    {
        const QDeadlineTimer deadline(10000);
        bool lastOfIt = false;
        while (!deadline.hasExpired()) {
            char buffer[65536];
            const long count = session != nullptr ? SSL_read(session, buffer, sizeof buffer)
                                                  : ::recv(connection, buffer, sizeof buffer, 0);
            if (count > 0) {
                received.append(buffer, static_cast<std::size_t>(count));
                continue;
            }
            if (lastOfIt) {
                return;
            }
            int unsent = -1;
            lastOfIt = ::ioctl(sender, SIOCOUTQ, &unsent) == 0 && unsent == 0;
            pollfd readable{connection, POLLIN, 0};
            ::poll(&readable, 1, lastOfIt ? 0 : 100);
        }
        ADD_FAILURE() << "the sender's system still held bytes after 10 s";
    }

    // Reads what has come, without waiting.
    void ReadSome()
    {
        char buffer[65536];
        long count = 0;
        while ((count = session != nullptr ? SSL_read(session, buffer, sizeof buffer)
                                           : ::recv(connection, buffer, sizeof buffer, 0)) > 0) {
            received.append(buffer, static_cast<std::size_t>(count));
        }
    }

    long long WholeLines() const { return linesIn(received); }

    // Resets the connection with what its system received and the peer never read; gives the lines that
    // ended among those bytes (over TLS, as far as whole records hold them).
    long long ResetUnread()
    {
        // Bytes still coming are acknowledged as they arrive, so the count waits until its window is full
        // and nothing more comes in (a busy machine lets the sender's system lag behind).
        int waiting = 0;
        int unchangedLooks = 0;
        const QDeadlineTimer deadline(5000);
        while (unchangedLooks < 5 && !deadline.hasExpired()) {
            const int before = waiting;
            ::ioctl(connection, FIONREAD, &waiting);
            unchangedLooks = waiting == before ? unchangedLooks + 1 : 0;
            ::poll(nullptr, 0, 10);
        }
        std::string unread(static_cast<std::size_t>(waiting), '\0');
        const long peeked = ::recv(connection, unread.data(), unread.size(), MSG_PEEK);
        unread.resize(static_cast<std::size_t>(std::max(peeked, 0L)));
        Reset();
        if (session == nullptr) {
            return linesIn(unread);
        }
        // The records still go through the session, behind any part of one that it holds already.
        BIO* rest = BIO_new_mem_buf(unread.data(), static_cast<int>(unread.size()));
        SSL_set0_rbio(session, rest);
        std::string plain;
        char buffer[65536];
        int count = 0;
        while ((count = SSL_read(session, buffer, sizeof buffer)) > 0) {
            plain.append(buffer, static_cast<std::size_t>(count));
        }
        return linesIn(plain);
    }

    void Reset()
    {
        const linger now{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        ::close(connection);
        connection = -1;
    }

private:
    static long long linesIn(const std::string& bytes)
    {
        long long lines = 0;
        for (std::size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2) {
            ++lines;
        }
        return lines;
    }

    int listener = -1;
    int connection = -1;
    std::uint16_t port = 0;
    SSL_CTX* context = nullptr;
    SSL* session = nullptr;
    std::string received;
};

// A socket connected to a peer that reads nothing for now, in clear or through TLS as the parameter says,
// with far more lines sent than the system takes meanwhile.
class LinesDropped : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        context.InitContext();
        socket.Addr = "127.0.0.1";
        socket.Port = std::to_string(peer.Port());
        socket.OnSessionConnected = [this](TSslSocket* sender, std::uint16_t error) {
            if (error == 0 && GetParam()) {
                sender->SslContext = &context;
                sender->SslEnable = true;
            }
        };
        socket.OnLinesDropped = [this](TSslSocket*, std::int64_t lines, const std::string& reason) {
            dropped.emplace_back(lines, reason);
        };
        ASSERT_TRUE(ConnectTo(socket, peer));
        const int small = 8192;
        ::setsockopt(static_cast<int>(socket.Handle()), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        const std::string line = std::string(997, 'x') + "\r\n";
        for (int burst = 0; burst < 20; ++burst) {
            for (int n = 0; n < 50; ++n) {
                ASSERT_GE(socket.Send(line), 0);
                ++counted;
            }
            socket.Flush();
            QCoreApplication::processEvents();
        }
        ASSERT_GT(socket.BufferedByteCount(), 0);
    }

    // Connects the socket to the peer, and through its TLS handshake when the parameter says so.
    static bool ConnectTo(TSslSocket& socket, TSlowPeer& peer)
    {
        socket.Connect();
        return waitUntil(
            [&] {
                return peer.Ready() && socket.State() == sockConnected &&
                       (!GetParam() || socket.Ssl()->Established());
            },
            20000);
    }

    TSlowPeer peer{GetParam(), true};
    TSslContext context;
    long long counted = 0;
    std::vector<std::pair<std::int64_t, std::string>> dropped;
    TSslSocket socket; // told of its lines until it goes
};

TEST_P(LinesDropped, AResetTellsExactlyTheLinesThePeerNeverAcknowledged)
{
    peer.ReadAll(static_cast<int>(socket.Handle()));
    peer.Reset();
    ASSERT_TRUE(waitUntil([&] { return socket.State() == sockClosed; }, 10000));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].first, counted - peer.WholeLines());
    EXPECT_GT(dropped[0].first, 0);
    EXPECT_EQ(dropped[0].second, SocketErrorText(sockErrConnectionReset));
}

// A send may find the connection reset, and close it; the owner, which may be going through its
// connections, hears of the lines that the reset lost only from the event loop.
TEST_P(LinesDropped, ASendThatFindsTheConnectionResetTellsItsLinesFromTheEventLoop)
{
    socket.Flush(); // a new send time looks at the connection again
    peer.Reset();
    pollfd reset{static_cast<int>(socket.Handle()), POLLIN, 0};
    ASSERT_EQ(::poll(&reset, 1, 10000), 1);
    EXPECT_EQ(socket.Send("refused\r\n"), -1);
    socket.Flush();
    EXPECT_NE(socket.State(), sockConnected);
    EXPECT_TRUE(dropped.empty()) << "told from inside the send";
    ASSERT_TRUE(waitUntil([&] { return !dropped.empty(); }, 10000));
    EXPECT_GT(dropped[0].first, 0);
    EXPECT_EQ(dropped[0].second, SocketErrorText(sockErrConnectionReset));
}

TEST_P(LinesDropped, ACloseThatThePeerDoesNotLetFinishTellsTheLinesLeft)
{
    socket.Close();
    ASSERT_TRUE(waitUntil([&] { return socket.State() == sockClosed; }, 10000));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_GT(dropped[0].first, 0);
    EXPECT_LT(dropped[0].first, counted);
    EXPECT_EQ(dropped[0].second, "Close Timed Out");
}

// The peer acknowledges everything while the socket lets go of the connection, between its first and its
// second look at the figures: a line is either told or arrives, never both.
TEST_P(LinesDropped, AnAcknowledgementWhileTheConnectionIsLetGoTurnsNoToldLineIntoADeliveredOne)
{
    const int sender = static_cast<int>(socket.Handle());
    AfterNextTcpFiguresRead([&] { peer.ReadAll(sender); });
    socket.Abort(0);
    peer.ReadSome();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_GT(peer.WholeLines(), 0);
    EXPECT_EQ(dropped[0].first + peer.WholeLines(), counted)
        << "told " << dropped[0].first << ", received " << peer.WholeLines();
}

// A peer that reads a while, stops reading as a hung program does, and is reset when it is restarted,
// with the system's own buffer sizes on both ends: the sender's system takes megabytes it cannot send, and
// every line of them must be told.
TEST_P(LinesDropped, AStalledPeerThatIsResetLeavesNoLineUntold)
{
    TSlowPeer stalled(GetParam(), false);
    std::int64_t told = 0;
    std::string reason;
    TSslSocket sender; // told of its lines until it goes
    sender.Addr = "127.0.0.1";
    sender.Port = std::to_string(stalled.Port());
    sender.OnSessionConnected = socket.OnSessionConnected;
    sender.OnLinesDropped = [&](TSslSocket*, std::int64_t lines, const std::string& why) {
        told += lines;
        reason = why;
    };
    ASSERT_TRUE(ConnectTo(sender, stalled));
    const std::string line = std::string(2046, 'x') + "\r\n";
    long long sent = 0;
    const auto sendTime = [&] {
        for (int n = 0; n < 59; ++n) {
            ASSERT_GE(sender.Send(line), 0);
            ++sent;
        }
        sender.Flush();
        QCoreApplication::processEvents();
    };
    for (int time = 0; time < 5; ++time) {
        sendTime();
        // The peer reads all that comes for a while.
        waitUntil(
            [&] {
                stalled.ReadSome();
                return false;
            },
            20);
    }
    ASSERT_GT(stalled.WholeLines(), 0);
    // It stops reading; the sender's system goes on taking lines long after the peer's window closed.
    for (int time = 0; time < 60 || sender.BufferedByteCount() < 1000000; ++time) {
        ASSERT_LT(time, 1000) << "the sender's system took no more";
        sendTime();
    }
    sender.Flush();
    const long long unread = stalled.ResetUnread();
    ASSERT_TRUE(waitUntil([&] { return sender.State() == sockClosed; }, 10000));
    EXPECT_EQ(reason, SocketErrorText(sockErrConnectionReset));
    EXPECT_GT(unread, 0);
    EXPECT_GT(told, 400);
    EXPECT_EQ(sent, stalled.WholeLines() + unread + told)
        << "received " << stalled.WholeLines() << ", unread " << unread << ", told " << told;
}

INSTANTIATE_TEST_SUITE_P(Connections, LinesDropped, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "tls" : "clear";
                         });

} // namespace
