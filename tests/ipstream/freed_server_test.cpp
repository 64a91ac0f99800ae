#include "helpers/general.h"
#include "session_recorder.h"
#include "test_certs.h"
#include "wait_until.h"

#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <memory>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A remote client of the server on a raw descriptor, in clear or through TLS: a reader reads all that
// comes, a silent one nothing at all, with a small window so that the server's lines soon wait for it.
class TRemoteClient
{
public:
    TRemoteClient(std::uint16_t port, bool tls, bool reads) : reads(reads)
    {
        descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (!reads) {
            const int small = 8192;
            ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (tls) {
            context = SSL_CTX_new(TLS_client_method());
            session = SSL_new(context);
            SSL_set_fd(session, descriptor);
            SSL_set_connect_state(session);
        }
    }
    ~TRemoteClient()
    {
        SSL_free(session);
        SSL_CTX_free(context);
        ::close(descriptor);
    }
    TRemoteClient(const TRemoteClient&) = delete;
    TRemoteClient& operator=(const TRemoteClient&) = delete;

    // Through its handshake, when TLS: the server's client takes lines only then.
    bool Ready() { return session == nullptr || SSL_do_handshake(session) == 1; }

    // How the server sees it: "127.0.0.1:port".
    std::string Endpoint() const
    {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
        return HostPortText("127.0.0.1", std::to_string(ntohs(address.sin_port)));
    }

    void ReadSome()
    {
        if (!reads) {
            return;
        }
        char buffer[65536];
        while ((session != nullptr ? SSL_read(session, buffer, sizeof buffer)
                                   : ::recv(descriptor, buffer, sizeof buffer, 0)) > 0) {
        }
    }

    const bool reads;

private:
    int descriptor = -1;
    SSL_CTX* context = nullptr;
    SSL* session = nullptr;
};

// Bytes the server's client holds that its peer has not acknowledged.
int unacknowledged(const TSslSocket* client)
{
    int bytes = -1;
    ::ioctl(static_cast<int>(client->Handle()), SIOCOUTQ, &bytes);
    return bytes;
}

struct FreedServerCase
{
    const char* name;
    int readers;
    int silent;
};

void PrintTo(const FreedServerCase& kind, std::ostream* out)
{
    *out << kind.name;
}

// A session freed without waiting for its server's clients (program end, a stop whose wait ran out): each
// client's lost lines are told with its address, and the channel counts a line only when no client got it.
class FreedServer : public ::testing::TestWithParam<std::tuple<FreedServerCase, bool>>
{
};

TEST_P(FreedServer, CountsALineOnlyWhenNoClientGotIt)
{
    const auto& [kind, tls] = GetParam();
    auto session = std::make_unique<TIpStrmLog>();
    session->LogProtocol = logprotTcpServer;
    session->ForceSsl = tls;
    session->SetMaxSockets(5);
    // Every client takes every line, so that each one's lost lines are the last it took.
    session->MaxSendBuffer = 64 * 1024 * 1024;
    TNetHost host;
    host.BindIpAddr = "127.0.0.1";
    const int port = std::stoi(freeTcpPort());
    (tls ? host.BindSslPort : host.BindNonPort) = port;
    host.SslCert = TestPki().cert("server");
    host.SslKey = TestPki().key("server");
    session->SrvHosts().push_back(host);
    ASSERT_TRUE(session->StartStream()) << session->LastErrMsg();

    std::vector<std::unique_ptr<TRemoteClient>> clients;
    for (int n = 0; n < kind.readers + kind.silent; ++n) {
        clients.push_back(
            std::make_unique<TRemoteClient>(static_cast<std::uint16_t>(port), tls, n < kind.readers));
        ASSERT_TRUE(waitUntil(
            [&] {
                return clients.back()->Ready() && session->SrvSocket()->ClientCount() == n + 1 &&
                       session->GetChanInfo(n).LogState == logstateOK;
            },
            20000));
    }

    const std::string line(2046, 'l');
    for (int time = 0; time < 20; ++time) {
        for (int n = 0; n < 59; ++n) {
            ASSERT_TRUE(session->SendLine(line));
        }
        session->FlushSends();
        waitUntil(
            [&] {
                for (const auto& client : clients) {
                    client->ReadSome();
                }
                return false;
            },
            20);
    }
    // The readers have all of it, acknowledged.
    for (int n = 0; n < kind.readers; ++n) {
        TSslSocket* served = session->SrvSocket()->Client(n);
        ASSERT_TRUE(waitUntil(
            [&] {
                clients[static_cast<std::size_t>(n)]->ReadSome();
                return served->BufferedByteCount() == 0 && unacknowledged(served) == 0;
            },
            20000));
    }

    std::int64_t channelTotal = 0;
    std::vector<std::string> told;
    std::vector<std::int64_t> lost;
    session->onLogNotDelivered = [&](TIpStrmLog*, int, std::int64_t lines, std::int64_t channelLines,
                                     const std::string& msg) {
        channelTotal += channelLines;
        told.push_back(msg);
        lost.push_back(lines);
    };
    session.reset();

    ASSERT_EQ(told.size(), static_cast<std::size_t>(kind.silent)) << ::testing::PrintToString(told);
    for (std::size_t n = 0; n < told.size(); ++n) {
        EXPECT_GT(lost[n], 0);
        const std::string endpoint = clients[static_cast<std::size_t>(kind.readers) + n]->Endpoint();
        EXPECT_EQ(told[n], "TCP/Server Not Delivered - " + std::to_string(lost[n]) +
                               " Lines Counted as Sent to " + endpoint + " - Socket Freed");
    }
    // Each client's lost lines are the last of the same lines: those that no client got are the fewest lost.
    const std::int64_t noneGot = kind.readers > 0 ? 0 : *std::min_element(lost.begin(), lost.end());
    EXPECT_EQ(channelTotal, noneGot);
}

const FreedServerCase freedServerCases[] = {
    {"OneReaderOneSilent", 1, 1},
    {"TwoSilent", 0, 2},
    {"OneSilent", 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Clients, FreedServer,
                         ::testing::Combine(::testing::ValuesIn(freedServerCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Tls" : "Clear");
                         });

} // namespace
