/*
 * Runs TSslSocket as a TLS client against an openssl s_server process. serve starts the server on
 * a free port with the named certificate and waits until it accepts. connect then sets up a
 * verifying context and switches TLS on once the TCP connect succeeds. The handshake handler
 * copies the layer's results into done, and the data handler appends what arrives to received.
 * Tests check the data exchange, the verification results the library reports, a handshake that
 * fails, and which ways of ending a session leave it resumable.
 */
#include "netpack/ssl_cert_info.h"
#include "netpack/ssl_context.h"
#include "netpack/ssl_layer.h"
#include "netpack/ssl_socket.h"
#include "openssl_peer.h"
#include "test_certs.h"
#include "wait_until.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace {

struct Handshake
{
    // The number of completed handshakes; connect waits until this is above zero.
    int count = 0;
    std::uint16_t error = 0;
    std::string text;
    // Starts at -1 so that a handshake that never reported is not mistaken for X509_V_OK, which is
    // 0.
    long verifyResult = -1;
    std::string matched;
    // The first verify result of each chain entry, in the order of VerifyChain.
    std::vector<int> firstResults;
};

// A TLS client socket against "openssl s_server" serving the certificate given.
class TlsClient : public ::testing::Test
{
protected:
    void serve(const std::string& certName, const QStringList& extra = {})
    {
        const std::uint16_t port = OpensslPeer::FreePort();
        // "server-chain" serves the server's certificate with the CA's above it.
        const bool chained = certName == "server-chain";
        const std::string served = chained ? "server" : certName;
        QStringList arguments{"s_server", "-accept", QString("127.0.0.1:%1").arg(port), "-cert",
                              QString::fromStdString(TestPki().cert(served)), "-key",
                              QString::fromStdString(TestPki().key(served))};
        if (chained) {
            // -cert_chain sends the CA certificate along with the server's own.
            arguments << "-cert_chain" << QString::fromStdString(TestPki().cert("ca"));
        }
        server = std::make_unique<OpensslPeer>(arguments + extra);
        // The client connects only after s_server prints ACCEPT, which means the port is open.
        ASSERT_TRUE(server->waitForOutput("ACCEPT"));
        socket.Addr = "127.0.0.1";
        socket.Port = std::to_string(port);
    }

    void connect(const std::string& bundle, const std::string& serverName)
    {
        context.SslCAFile = bundle;
        context.SslVerifyPeer = true;
        // Verification is on, so the results are filled in. The handler below still lets every
        // certificate through.
        context.SslVerifyPeerModes = SslVerifyMode_PEER;
        context.InitContext();
        socket.SslServerName = serverName;
        socket.OnSessionConnected = [this](TSslSocket* sender, std::uint16_t error) {
            if (error == 0) {
                sender->SslContext = &context;
                sender->SslEnable = true;
            }
        };
        // Every certificate is let through, so that the results can be read when the handshake is done.
        socket.OnSslVerifyPeer = [](TSslSocket*, int& ok, X509*) { ok = 1; };
        socket.OnSslHandshakeDone = [this](TSslSocket* sender, std::uint16_t error, X509*, bool& disconnect) {
            // Sets the out-parameter to ask the socket to disconnect when a test refuses the
            // handshake.
            disconnect = refuseHandshake;
            ++done.count;
            done.error = error;
            done.text = sender->Ssl()->ResultText();
            done.verifyResult = sender->Ssl()->VerifyResult();
            done.matched = sender->Ssl()->MatchedName();
            for (const TSslChainCert& entry : sender->Ssl()->VerifyChain()) {
                done.firstResults.push_back(entry.FirstVerifyResult);
            }
        };
        socket.OnDataAvailable = [this](TSslSocket* sender, std::uint16_t) {
            char buffer[256];
            const int count = sender->Receive(buffer, sizeof buffer);
            if (count > 0) {
                received.append(buffer, static_cast<std::size_t>(count));
            }
        };
        socket.Connect();
        // Waits up to 20 seconds for the handshake handler to run once, whether the handshake
        // succeeded or failed.
        ASSERT_TRUE(waitUntil([&] { return done.count > 0; }, 20000));
    }

    TSslContext context;
    TSslSocket socket;
    std::unique_ptr<OpensslPeer> server;
    Handshake done;
    std::string received;
    bool refuseHandshake = false;
};

TEST_F(TlsClient, ExchangesBytesBothWaysAfterAVerifiedHandshake)
{
    serve("server");
    connect(TestPki().cert("ca"), "localhost");
    EXPECT_EQ(done.error, 0);
    EXPECT_EQ(done.verifyResult, X509_V_OK);
    EXPECT_EQ(done.matched, "localhost");
    EXPECT_NE(done.text.find("SSL Connected with TLSv1."), std::string::npos) << done.text;

    // Besides text, the line holds a byte above 127 and a control byte, to check that bytes pass
    // through both ways unchanged.
    const std::string line = "line 1 \xE9\x01 binary\r\n";
    EXPECT_EQ(socket.Send(line), static_cast<int>(line.size()));
    EXPECT_TRUE(server->waitForOutput(line));
    server->write("reply from server\n");
    EXPECT_TRUE(waitUntil([&] { return received == "reply from server\n"; }, 20000)) << received;
}

struct VerifyCase
{
    const char* served;
    const char* bundle;
    long finalResult;
    int firstReported;
};

void PrintTo(const VerifyCase& given, std::ostream* out)
{
    *out << given.served;
}

class TlsClientVerify : public TlsClient, public ::testing::WithParamInterface<VerifyCase>
{
};

TEST_P(TlsClientVerify, ReportsTheLibraryResults)
{
    const VerifyCase& given = GetParam();
    serve(given.served);
    connect(TestPki().cert(given.bundle), "localhost");
    // OnSslVerifyPeer accepts every certificate, so the handshake succeeds even when verification
    // fails.
    EXPECT_EQ(done.error, 0) << "the handshake goes on: the verdict is the handler's";
    EXPECT_EQ(done.verifyResult, given.finalResult);
    ASSERT_FALSE(done.firstResults.empty());
    // The first result reported for the first chain entry must be the same error as the final
    // result.
    EXPECT_EQ(done.firstResults.front(), given.firstReported);
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsClientVerify,
    ::testing::Values(VerifyCase{"other-name", "ca", X509_V_ERR_HOSTNAME_MISMATCH, X509_V_ERR_HOSTNAME_MISMATCH},
                      VerifyCase{"self-signed", "ca", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
                                 X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
                      VerifyCase{"server-chain", "other-ca", X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN,
                                 X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN}));

TEST_F(TlsClient, AFailedHandshakeIsReportedAndCloses)
{
    context.SetSslCliSecurity(sslCliSecTls13);
    // The client allows only TLS 1.3 and the server only TLS 1.2, so they share no version and the
    // handshake fails.
    serve("server", {"-tls1_2"});
    std::vector<std::string> closed;
    socket.OnSessionClosed = [&](TSslSocket*, std::uint16_t) { closed.push_back("closed"); };
    connect(TestPki().cert("ca"), "localhost");
    EXPECT_NE(done.error, 0);
    EXPECT_FALSE(done.text.empty());
    EXPECT_TRUE(waitUntil([&] { return !closed.empty(); }, 20000));
    // After the failed handshake nothing may be sent, not even unencrypted.
    EXPECT_EQ(socket.Send("never in clear\r\n"), -1);
}

enum class TSessionEnd
{
    PeerCloseNotify, // the server ends the session in order
    PeerGone,        // the server's process dies: no close notification
    OurClose,
};

struct SessionEndCase
{
    const char* version;
    TSessionEnd end;
    bool refused; // by the handshake-done handler, which then closes the connection itself
    bool resumable;
};

void PrintTo(const SessionEndCase& given, std::ostream* out)
{
    // These names are indexed by the enum's value, so they must stay in the order of TSessionEnd.
    const char* ends[] = {"peer-close-notify", "peer-gone", "our-close"};
    *out << given.version << "-" << (given.refused ? "refused" : ends[static_cast<int>(given.end)]);
}

class TlsClientSessionEnd : public TlsClient, public ::testing::WithParamInterface<SessionEndCase>
{
protected:
    // Releases the reference that the session handler asked for. SSL_SESSION_free does nothing
    // when given null.
    ~TlsClientSessionEnd() override { SSL_SESSION_free(kept); }

    SSL_SESSION* kept = nullptr;
};

TEST_P(TlsClientSessionEnd, LeavesOnlyAnAcceptedSessionResumable)
{
    const SessionEndCase& given = GetParam();
    // Client-side caching only, with no internal lookup or store, so sessions reach the test only
    // through OnSslCliNewSession.
    context.SslSessCacheModes =
        sslSESS_CACHE_CLIENT | sslSESS_CACHE_NO_INTERNAL_LOOKUP | sslSESS_CACHE_NO_INTERNAL_STORE;
    context.SetSslCliSecurity(sslCliSecTls12Better);
    // Only a new session is kept. Setting incRefCount keeps it valid after the socket lets go of
    // it, and the session kept before is freed first.
    socket.OnSslCliNewSession = [this](TSslSocket*, SSL_SESSION* session, bool reused, bool& incRefCount) {
        if (!reused) {
            SSL_SESSION_free(kept);
            kept = session;
            incRefCount = true;
        }
    };
    bool closed = false;
    socket.OnSessionClosed = [&](TSslSocket*, std::uint16_t) { closed = true; };
    refuseHandshake = given.refused;
    serve("server", {given.version});
    connect(TestPki().cert("ca"), "localhost");
    ASSERT_EQ(done.error, 0) << done.text;
    // The seventh character of the version flag is its minor number: "-tls1_3"[6] is '3', so the
    // text must contain "TLSv1.3".
    ASSERT_NE(done.text.find(std::string("TLSv1.") + given.version[6]), std::string::npos) << done.text;
    // A TLS 1.3 server gives its sessions after the handshake.
    ASSERT_TRUE(waitUntil([&] { return kept != nullptr; }, 20000));
    // A refused handshake closes the connection from the handler, so there is no end to start
    // here.
    if (!given.refused) {
        ASSERT_EQ(SSL_SESSION_is_resumable(kept), 1);
        switch (given.end) {
        case TSessionEnd::PeerCloseNotify:
            server->write("q\n");
            break;
        case TSessionEnd::PeerGone:
            server.reset();
            break;
        case TSessionEnd::OurClose:
            socket.Close();
            break;
        }
    }
    ASSERT_TRUE(waitUntil([&] { return closed; }, 20000));
    // Only the handshake refused by the handler may leave the session unresumable. An orderly
    // close, a dead server and our own close must keep it resumable.
    EXPECT_EQ(SSL_SESSION_is_resumable(kept), given.resumable ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TlsClientSessionEnd,
    ::testing::Values(SessionEndCase{"-tls1_2", TSessionEnd::PeerCloseNotify, false, true},
                      SessionEndCase{"-tls1_3", TSessionEnd::PeerCloseNotify, false, true},
                      SessionEndCase{"-tls1_2", TSessionEnd::PeerGone, false, true},
                      SessionEndCase{"-tls1_3", TSessionEnd::PeerGone, false, true},
                      SessionEndCase{"-tls1_3", TSessionEnd::OurClose, false, true},
                      SessionEndCase{"-tls1_2", TSessionEnd::OurClose, true, false}));

} // namespace
