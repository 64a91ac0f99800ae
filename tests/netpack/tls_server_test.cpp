/*
 * Runs TSslSocketServer as a TLS server on loopback. The fixture gives it one host on a free port
 * with a test certificate, collects the bytes each client sends, and records each handshake as
 * "ok" or as "failed: " followed by the layer's result text. The clients are an openssl s_client
 * process, a plain QTcpSocket and a TSslSocket with TLS enabled, used to check serving, refusing
 * clear text and a reset seen during a send. Parameterized cases check how ValidateHosts loads and
 * judges certificates and keys.
 */
#include "helpers/date_time_format.h"
#include "netpack/socket_errors.h"
#include "netpack/socket_server.h"
#include "netpack/ssl_context.h"
#include "netpack/ssl_layer.h"
#include "openssl_peer.h"
#include "test_certs.h"
#include "wait_until.h"

#include <QTcpSocket>
#include <cmath>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

TNetHost tlsHost(const std::string& name, std::uint16_t port)
{
    TNetHost host;
    host.BindIpAddr = "127.0.0.1";
    host.BindSslPort = port;
    host.HostNames = {"localhost"};
    host.SslCert = TestPki().cert(name);
    host.SslKey = TestPki().key(name);
    return host;
}

class TlsServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = OpensslPeer::FreePort();
        server.NetHosts.push_back(tlsHost("server", port));
        server.RootCA = TestPki().cert("ca");
        // The data handler is set on each client when it connects, since clients exist only after
        // they are accepted.
        server.OnClientConnect = [this](TSslSocketServer*, TSocketClient* client, std::uint16_t) {
            client->OnDataAvailable = [this](TSslSocket* sender, std::uint16_t) {
                char buffer[256];
                const int count = sender->Receive(buffer, sizeof buffer);
                if (count > 0) {
                    received.append(buffer, static_cast<std::size_t>(count));
                }
            };
        };
        server.OnSslHandshakeDone = [this](TSslSocket* sender, std::uint16_t error, X509*, bool&) {
            handshakes.push_back(error == 0 ? "ok" : "failed: " + sender->Ssl()->ResultText());
        };
    }

    std::uint16_t port = 0;
    TSslSocketServer server;
    std::vector<std::string> handshakes;
    std::string received;
};

TEST_F(TlsServer, ServesAnOpensslClientOverTls)
{
    // An empty string means no host had an error.
    ASSERT_EQ(server.ValidateHosts(false, true, false), "");
    ASSERT_EQ(server.MultiListen(), "");
    EXPECT_EQ(server.ListenStates(), "Listening on 127.0.0.1:" + std::to_string(port) + " (SSL)");
    // With -verify_return_error, s_client gives up if the server's certificate does not verify
    // against the test CA, so an "ok" handshake also means the chain verified.
    OpensslPeer client({"s_client", "-connect", QString("127.0.0.1:%1").arg(port), "-CAfile",
                        QString::fromStdString(TestPki().cert("ca")), "-verify_return_error", "-quiet"});
    ASSERT_TRUE(waitUntil([&] { return !handshakes.empty(); }, 20000));
    EXPECT_EQ(handshakes.front(), "ok");
    client.write("from the client\n");
    EXPECT_TRUE(waitUntil([&] { return received == "from the client\n"; }, 20000)) << received;
    ASSERT_EQ(server.ClientCount(), 1);
    // The server sends to the only client it has, and the reply is checked in s_client's output.
    server.Client(0)->Send("from the server\r\n");
    EXPECT_TRUE(client.waitForOutput("from the server\r\n"));
}

TEST_F(TlsServer, RefusesAPlainTextClient)
{
    ASSERT_EQ(server.MultiListen(), "");
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return plain.state() == QAbstractSocket::ConnectedState; }));
    plain.write("a line in clear text\r\n");
    // The clear-text bytes are taken as a broken handshake, so the record starts with "failed: ".
    ASSERT_TRUE(waitUntil([&] { return !handshakes.empty(); }, 20000));
    EXPECT_EQ(handshakes.front().rfind("failed: ", 0), 0u);
    EXPECT_TRUE(waitUntil([&] { return plain.state() == QAbstractSocket::UnconnectedState; }, 20000));
    EXPECT_EQ(received, "") << "nothing reaches the owner in clear";
    // The client must get nothing back that echoes its line.
    EXPECT_EQ(plain.readAll().indexOf("line"), -1);
}

TEST_F(TlsServer, ATlsSendThatTheSystemRefusesIsRefused)
{
    ASSERT_EQ(server.ValidateHosts(false, true, false), "");
    ASSERT_EQ(server.MultiListen(), "");
    TSslContext context;
    context.InitContext();
    TSslSocket client;
    client.Addr = "127.0.0.1";
    client.Port = std::to_string(port);
    // TLS is switched on only once the TCP connect has succeeded, using the context set up above.
    client.OnSessionConnected = [&context](TSslSocket* sender, std::uint16_t error) {
        if (error == 0) {
            sender->SslContext = &context;
            sender->SslEnable = true;
        }
    };
    bool established = false;
    client.OnSslHandshakeDone = [&](TSslSocket*, std::uint16_t error, X509*, bool&) {
        established = error == 0;
    };
    client.Connect();
    ASSERT_TRUE(waitUntil([&] { return established && !handshakes.empty(); }, 20000));
    ASSERT_EQ(server.ClientCount(), 1);
    // The server's side resets the connection.
    TSocketClient* served = server.Client(0);
    // An SO_LINGER of {on, 0} makes the server side's abort send a reset to the client.
    const linger now{1, 0};
    ::setsockopt(static_cast<int>(served->Handle()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    served->Abort(0);
    pollfd reset{static_cast<int>(client.Handle()), POLLERR | POLLHUP, 0};
    // Waits in the system, without the event loop, until the client's descriptor shows the reset,
    // so Send runs before the socket has handled the reset itself.
    ASSERT_EQ(::poll(&reset, 1, 10000), 1);
    // The TLS send must fail with sockErrConnectionReset instead of counting bytes that can no
    // longer arrive.
    EXPECT_EQ(client.Send("lost if counted\r\n"), -1);
    EXPECT_EQ(client.LastError(), sockErrConnectionReset);
    EXPECT_NE(client.State(), sockConnected);
}

struct HostCase
{
    const char* cert;
    const char* key;      // "" for the certificate's own
    const char* password; // for the locked key
    bool acceptSelfSigned;
    const char* error;    // the start of the error after "Host #0 ", "" for none
    TCertValResult result;
    const char* cause = ""; // what the error says of its cause
};

// gtest calls this to name the parameter in its output, so a case is shown by its certificate
// name.
void PrintTo(const HostCase& given, std::ostream* out)
{
    *out << given.cert;
}

class TlsHostValidation : public ::testing::TestWithParam<HostCase>
{
};

TEST_P(TlsHostValidation, LoadsAndChecksTheCertificate)
{
    const HostCase& given = GetParam();
    TSslSocketServer server;
    TNetHost host = tlsHost(given.cert, 4443);
    // An empty key name means the key that belongs to the certificate; any other name is a file in
    // the test folder.
    host.SslKey = given.key[0] == 0 ? TestPki().key(given.cert) : TestPki().file(given.key);
    host.SslPassword = given.password;
    server.NetHosts.push_back(host);
    server.RootCA = TestPki().cert("ca");
    // The last argument is acceptSelfSigned, which decides whether a self-signed certificate gives
    // an error or only a warning.
    const std::string errors = server.ValidateHosts(false, true, given.acceptSelfSigned);
    if (given.error[0] == 0) {
        EXPECT_EQ(errors, "");
    } else {
        // rfind(prefix, 0) == 0 means that the errors start with "Host #0 " followed by the
        // expected error.
        EXPECT_EQ(errors.rfind(std::string("Host #0 ") + given.error, 0), 0u) << errors;
        // An empty cause is found at position 0, so only cases that name a cause really check it.
        EXPECT_NE(errors.find(given.cause), std::string::npos) << errors;
    }
    EXPECT_EQ(server.NetHosts[0].CertValRes, given.result) << server.NetHosts[0].CertInfo;
    EXPECT_EQ(server.HostsValidated(), given.error[0] == 0);
    // Whatever password was given, wrong ones included, must not appear in the error text.
    EXPECT_EQ(errors.find(TestCertificates::Password), std::string::npos) << "the password is never shown";
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, TlsHostValidation,
    ::testing::Values(HostCase{"server", "", "", false, "", chainOK},
                      HostCase{"server", "server-locked.key", TestCertificates::Password, false, "", chainOK},
                      HostCase{"server", "server-locked.key", "wrong", false, "Can Not Load SSL Private Key",
                               chainFail, "Password Wrong ("},
                      HostCase{"server", "server-locked.key", "", false, "Can Not Load SSL Private Key",
                               chainFail, "Password Missing ("},
                      HostCase{"server", "missing.key", "", false, "Can Not Open SSL Private Key File", chainFail},
                      HostCase{"server", "other-name.key", "", false, "SSL Private Key Does Not Match", chainFail},
                      HostCase{"expired", "", "", false, "SSL Certificate Expired", chainFail},
                      HostCase{"self-signed", "", "", false, "SSL Certificate Is Self Signed", chainFail},
                      HostCase{"self-signed", "", "", true, "", chainWarn},
                      HostCase{"other-name", "", "", false, "", chainWarn}));

TEST(TlsHostFacts, ExpiryDateAndDescriptionAreFilledIn)
{
    TSslSocketServer server;
    server.NetHosts.push_back(tlsHost("expires-10", 4443));
    ASSERT_EQ(server.ValidateHosts(false, true, false), "");
    const TNetHost& host = server.NetHosts[0];
    // The certificate named expires-10 must report an expiry 10 units of Now() ahead, within 0.01.
    EXPECT_NEAR(host.CertExpireDate, Now() + 10, 0.01);
    // CertInfo must start with the host prefix, the subject and the issuer, in this order.
    EXPECT_EQ(host.CertInfo.rfind("Host #0 SSL Certificate Subject: CN = localhost, Issuer: CN = Pylfex Test CA", 0),
              0u)
        << host.CertInfo;
}

TEST(TlsHostFacts, ATlsPortWithoutItsCertificateDoesNotListen)
{
    TSslSocketServer server;
    server.NetHosts.push_back(tlsHost("server", OpensslPeer::FreePort()));
    server.NetHosts[0].SslKey = TestPki().file("missing.key");
    // The missing key makes MultiListen return an error, and the server stays closed instead of
    // opening a port it cannot serve.
    EXPECT_NE(server.MultiListen(), "");
    EXPECT_EQ(server.State(), sockClosed);
}

} // namespace
