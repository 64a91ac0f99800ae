/*
 * Drives the session type TIpStrmLog through real TLS peers and checks what it logs and how it
 * behaves: openssl s_server and s_client processes, plain QTcpServer and QTcpSocket peers, and a
 * local OCSP responder. Each test sets session fields, calls StartStream, then polls the
 * SessionRecorder's messages with waitUntil and checks the channel's LogState, the session cache's
 * Count and the retry state. In the TlsClientSession fixture, serve must run before configure,
 * because configure reads the port that serve picked. restart clears the recorder between
 * connections, so later checks see only the newest connection's messages. Parameterized suites
 * vary the protocol version, the session age (moved forward with ClockAhead), the certificate
 * being verified and the way a handshake fails.
 */
#include "clock_ahead.h"
#include "netpack/ssl_session_cache.h"
#include "ocsp_responder.h"
#include "openssl_peer.h"
#include "scoped_env.h"
#include "session_recorder.h"
#include "test_certs.h"
#include "wait_until.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Converts a test PKI file name into the QString form that the OpensslPeer argument list takes.
QString path(const std::string& file)
{
    return QString::fromStdString(file);
}

// Prefix test over every recorded message, for log lines whose tail (a reason, a domain, a
// version) varies.
bool anyMessageStartsWith(const SessionRecorder& recorder, const std::string& start)
{
    for (const auto& message : recorder.messages) {
        // rfind(start, 0) can only match at position 0, so this is a starts-with check; for
        // example, "TCP/Client SSL Chain Verification Failed: x" starts with "TCP/Client SSL
        // Chain".
        if (message.text.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

// A TLS TCP client session against "openssl s_server".
class TlsClientSession : public ::testing::Test
{
protected:
    void serve(const std::string& certName, const QStringList& extra = {})
    {
        port = OpensslPeer::FreePort();
        server = std::make_unique<OpensslPeer>(QStringList{"s_server", "-accept", QString("127.0.0.1:%1").arg(port),
                                                           "-cert", path(TestPki().cert(certName)), "-key",
                                                           path(TestPki().key(certName))} +
                                               extra);
        ASSERT_TRUE(server->waitForOutput("ACCEPT"));
    }

    // Points the session at the port that serve chose, so it must be called after serve. An empty
    // bundle selects logSslVerNone. Any other bundle selects logSslVerBundle with that file as the
    // root set. The fixture's cache is handed to the session so tests can count the entries it
    // keeps.
    void configure(const std::string& bundle)
    {
        session.LogProtocol = logprotTcpClient;
        session.ForceSsl = true;
        session.SetRemoteHost("localhost");
        session.RemoteIpPort = std::to_string(port);
        // A one-second retry wait keeps the reconnections in these tests quick.
        session.RetryWaitSecs = 1;
        session.LogSslVerMethod = bundle.empty() ? logSslVerNone : logSslVerBundle;
        session.SetLogSslRootFile(bundle);
        session.ExternalSslSessCache = &cache;
    }

    // Polls for an exact message with the 20000 limit that most waits here use.
    bool waitFor(const std::string& message) { return waitUntil([&] { return recorder.hasMessage(message); }, 20000); }

    // Waits for AllStopped before clearing, so no message from the old connection lands after the
    // clear, and the next checks see only the new start.
    void restart()
    {
        session.StopStream();
        ASSERT_TRUE(waitUntil([&] { return session.AllStopped(); }, 20000));
        recorder.clear();
        ASSERT_TRUE(session.StartStream());
    }

    std::uint16_t port = 0;
    std::unique_ptr<OpensslPeer> server;
    // Declared before session, so the session is destroyed before the cache it points to through
    // ExternalSslSessCache.
    TSslSessionCache cache;
    TIpStrmLog session;
    // Constructed from session, so it must stay declared after session.
    SessionRecorder recorder{session};
};

// The first start does a full handshake: it verifies the chain and stores a new session. After
// restart the cached session is offered and reused, and no chain verification message appears for
// that connection.
TEST_F(TlsClientSession, ResumesTheCachedSessionWithoutVerifyingAgain)
{
    serve("server");
    configure(TestPki().cert("ca"));
    ASSERT_TRUE(session.StartStream());
    // The start also logs the SSL library version and its directory.
    EXPECT_TRUE(recorder.hasMessage("SSL Version: " + TSslContext::SslVersionText() + ", Dir: " +
                                    TSslContext::SslLibraryDir()));
    ASSERT_TRUE(waitFor("TCP/Client SSL Chain Verification Succeeded, Domain: localhost"));
    ASSERT_TRUE(waitFor("TCP/Client SSL New Session")) << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_EQ(session.GetChanInfo(0).LogState, logstateOK);

    restart();
    ASSERT_TRUE(waitFor("TCP/Client SSL Session Reused"));
    EXPECT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LogState == logstateOK; }, 20000));
    EXPECT_FALSE(anyMessageStartsWith(recorder, "TCP/Client SSL Chain Verification"));
}

// The parameter is the TLS version text, "1.2" or "1.3", which is also used to build the server
// option and the expected log text.
class TlsClientReconnect : public TlsClientSession, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(TlsClientReconnect, ResumesAfterTheServerEndedTheSessionInOrder)
{
    const std::string version = GetParam();
    // substr(2) of "1.3" is "3", giving "-tls1_3", which holds s_server to that one version.
    serve("server", {QString::fromStdString("-tls1_" + version.substr(2))});
    configure(TestPki().cert("ca"));
    // Both parameter versions must connect under sslCliSecTls12Better.
    session.SetLogSslCliSecurity(sslCliSecTls12Better);
    ASSERT_TRUE(session.StartStream());
    ASSERT_TRUE(waitFor("TCP/Client SSL New Session")) << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_TRUE(anyMessageStartsWith(recorder, "TCP/Client SSL Connected with TLSv" + version + ","));
    ASSERT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LogState == logstateOK; }, 20000));

    recorder.clear();
    // "q" on s_server's input ends the current connection but keeps the server accepting, so the
    // reconnection reaches the same server and can resume.
    server->write("q\n");
    ASSERT_TRUE(waitFor("TCP/Client Unexpected Disconnect - Attempting to Reconnect"));
    ASSERT_TRUE(waitFor("TCP/Client SSL Session Reused"))
        << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_FALSE(anyMessageStartsWith(recorder, "TCP/Client SSL Chain Verification"));
}

INSTANTIATE_TEST_SUITE_P(Versions, TlsClientReconnect, ::testing::Values("1.2", "1.3"));

// One row of session-age cases. cert names the server's certificate, version fixes the protocol,
// and lastResumed is the expected outcome of the final reconnection only.
struct KeptSession
{
    const char* name;
    const char* cert;
    const char* version;
    // The reconnections, each this many hours after the one before.
    std::vector<int> hoursBetween;
    bool lastResumed;
};

// Gives gtest the case name when it prints a KeptSession parameter.
void PrintTo(const KeptSession& kept, std::ostream* out)
{
    *out << kept.name;
}

class TlsKeptSession : public TlsClientSession, public ::testing::WithParamInterface<KeptSession>
{
};

TEST_P(TlsKeptSession, IsResumedOnlyWithinItsCertificateAndItsLifetimeFromTheFullHandshake)
{
    const KeptSession& kept = GetParam();
    // Lets the test move time forward instead of waiting hours.
    ClockAhead clock;
    const std::string version = kept.version;
    serve(kept.cert, {QString::fromStdString("-tls1_" + version.substr(2))});
    configure(TestPki().cert("ca"));
    session.SetLogSslCliSecurity(sslCliSecTls12Better);
    ASSERT_TRUE(session.StartStream());
    ASSERT_TRUE(waitFor("TCP/Client SSL New Session")) << ::testing::PrintToString(recorder.messageTexts());
    bool resumed = false;
    for (const int hours : kept.hoursBetween) {
        // Widening to int64 before multiplying by 3600 keeps the product in range for any int hour
        // count.
        clock.advanceSecs(std::int64_t{hours} * 3600);
        restart();
        ASSERT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LogState == logstateOK; }, 20000))
            << ::testing::PrintToString(recorder.messageTexts());
        // Overwritten on each pass, so only the last reconnection's outcome reaches the checks
        // after the loop.
        resumed = recorder.hasMessage("TCP/Client SSL Session Reused");
        // A TLS 1.3 resumption brings the session the next reconnection offers.
        ASSERT_TRUE((resumed && version == "1.2") || waitFor("TCP/Client SSL New Session"))
            << ::testing::PrintToString(recorder.messageTexts());
    }
    EXPECT_EQ(resumed, kept.lastResumed) << ::testing::PrintToString(recorder.messageTexts());
    // Chain verification is logged exactly when the last reconnection was a full handshake, since
    // restart cleared the earlier messages.
    EXPECT_EQ(recorder.hasMessage("TCP/Client SSL Chain Verification Succeeded, Domain: localhost"), !kept.lastResumed);
}

// From the rows: 23 hours resumes and 25 does not. In {12, 13} the second reconnection comes 25
// hours after the full handshake and is refused, so a resumption does not restart the lifetime.
// With expires-6h, 5 hours resumes and 7 does not, so the certificate's expiry also ends the
// session.
INSTANTIATE_TEST_SUITE_P(
    Ages, TlsKeptSession,
    ::testing::Values(KeptSession{"inside_its_lifetime", "server", "1.3", {23}, true},
                      KeptSession{"past_its_lifetime", "server", "1.2", {25}, false},
                      KeptSession{"past_its_lifetime_after_a_resumption", "server", "1.3", {12, 13}, false},
                      KeptSession{"inside_its_certificate", "expires-6h", "1.2", {5}, true},
                      KeptSession{"past_its_certificate", "expires-6h", "1.3", {7}, false}),
    [](const ::testing::TestParamInfo<KeptSession>& info) { return std::string(info.param.name); });

TEST_F(TlsClientSession, AFailedVerificationIsNotResumedByTheRetry)
{
    // TLS 1.2 gives the session within the handshake, so it reaches the cache before the verdict.
    serve("other-name", {"-tls1_2"});
    // The other-name certificate fails the hostname check against localhost, so the session stored
    // during the handshake has to be removed again.
    configure(TestPki().cert("ca"));
    ASSERT_TRUE(session.StartStream());
    ASSERT_TRUE(waitFor("SSL Session Uncached After Failure"))
        << ::testing::PrintToString(recorder.messageTexts());

    // Clearing here leaves only the retry's messages; a one-second RetryWaitSecs makes the retry
    // come quickly.
    recorder.clear();
    ASSERT_TRUE(waitUntil(
        [&] { return anyMessageStartsWith(recorder, "TCP/Client SSL Chain Verification Failed: "); }, 20000))
        << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_FALSE(anyMessageStartsWith(recorder, "TCP/Client SSL Session Reused"));
    // After both failures the external cache holds nothing.
    EXPECT_EQ(cache.Count(), 0);
}

TEST_F(TlsClientSession, WithoutTheCacheEveryHandshakeIsFull)
{
    serve("server");
    configure(TestPki().cert("ca"));
    // With SslSessCache off, no session is stored or offered even though an external cache is set,
    // so the restart verifies again.
    session.SslSessCache = false;
    ASSERT_TRUE(session.StartStream());
    ASSERT_TRUE(waitFor("TCP/Client SSL Chain Verification Succeeded, Domain: localhost"));
    restart();
    ASSERT_TRUE(waitFor("TCP/Client SSL Chain Verification Succeeded, Domain: localhost"));
    EXPECT_FALSE(anyMessageStartsWith(recorder, "TCP/Client SSL Session Reused"));
    EXPECT_FALSE(anyMessageStartsWith(recorder, "TCP/Client SSL New Session"));
    EXPECT_EQ(cache.Count(), 0);
}

TEST_F(TlsClientSession, WithoutAVerificationMethodNothingIsVerifiedOrCached)
{
    serve("other-name");
    // An empty bundle means logSslVerNone, so the mismatched other-name certificate still
    // connects.
    configure("");
    ASSERT_TRUE(session.StartStream());
    ASSERT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LogState == logstateOK; }, 20000));
    EXPECT_TRUE(anyMessageStartsWith(recorder, "TCP/Client SSL Connected with TLSv1."));
    EXPECT_FALSE(anyMessageStartsWith(recorder, "TCP/Client SSL Chain"));
    EXPECT_EQ(cache.Count(), 0);
}

// One certificate case. served and bundle are test PKI certificate names; extra holds s_server
// options; expected is the message to wait for; passes says whether the connection should reach
// logstateOK. remoteHost and method default to localhost and the bundle method.
struct VerifyCase
{
    const char* served;
    const char* bundle;
    std::vector<const char*> extra;
    const char* expected;
    bool passes;
    const char* remoteHost = "localhost";
    TStrmVerifyMethod method = logSslVerBundle;
};

// Names a case by its served certificate, adding "@host" when the host is not localhost and a
// suffix for the system-store method.
void PrintTo(const VerifyCase& given, std::ostream* out)
{
    *out << given.served << (std::string(given.remoteHost) == "localhost" ? "" : std::string("@") + given.remoteHost)
         << (given.method == logSslVerWinStore ? "-system-store" : "");
}

class TlsClientVerification : public TlsClientSession, public ::testing::WithParamInterface<VerifyCase>
{
};

TEST_P(TlsClientVerification, DecidesWhetherTheConnectionGoesOn)
{
    const VerifyCase& given = GetParam();
    QStringList extra;
    for (const char* argument : given.extra) {
        // Options ending in .pem or .ocsp name test PKI files and become full paths; the others,
        // such as "-cert_chain" and "-status_file", pass through as written.
        extra << (QString(argument).endsWith(".pem") || QString(argument).endsWith(".ocsp")
                      ? path(TestPki().file(argument))
                      : QString(argument));
    }
    serve(given.served, extra);
    configure(TestPki().cert(given.bundle));
    session.SetRemoteHost(given.remoteHost);
    session.LogSslVerMethod = given.method;
    session.LogSslRevocation = true;
    // With the session cache off, every case performs its checks on a full handshake.
    session.SslSessCache = false;
    // The system's CA store, as the chain checker opens it, holds the test CA.
    const std::optional<ScopedEnv> systemStore =
        given.method == logSslVerWinStore
            ? std::make_optional<ScopedEnv>("SSL_CERT_FILE", QByteArray::fromStdString(TestPki().cert("ca")))
            : std::nullopt;
    ASSERT_TRUE(session.StartStream());
    ASSERT_TRUE(waitFor(given.expected)) << ::testing::PrintToString(recorder.messageTexts());
    // A passing case only has to reach logstateOK.
    if (given.passes) {
        EXPECT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LogState == logstateOK; }, 20000));
    } else {
        EXPECT_TRUE(waitUntil([&] { return anyMessageStartsWith(recorder, "TCP/Client SSL Handshake Failed - "); }));
        EXPECT_NE(session.GetChanInfo(0).LogState, logstateOK);
        EXPECT_FALSE(session.ReadyToSend());
        EXPECT_FALSE(anyMessageStartsWith(recorder, "TCP/Client SSL Self Signed Certificate Succeeded"));
        EXPECT_FALSE(anyMessageStartsWith(recorder, "TCP/Client SSL Chain Verification Succeeded"));
    }
}

// The rows cover a hostname mismatch, a root outside the bundle, revocation from a stapled OCSP
// file, a missing staple (which still passes), chains built on an untrusted root, and IP address
// hosts checked by both methods.
INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsClientVerification,
    ::testing::Values(
        VerifyCase{"other-name", "ca", {},
                   "TCP/Client SSL Chain Verification Failed: hostname mismatch, Domain: other.example, Expected: localhost",
                   false},
        VerifyCase{"server", "other-ca", {"-cert_chain", "ca.pem"},
                   "TCP/Client SSL Self Signed Certificate Succeeded: Pylfex Test CA", true},
        VerifyCase{"self-signed", "ca", {},
                   "TCP/Client SSL Chain Verification Failed: self-signed certificate, Domain: localhost, Expected: "
                   "localhost",
                   false},
        VerifyCase{"server", "ca", {"-status_file", "revoked.ocsp"}, "TCP/Client OCSP Certificate Status: revoked",
                   false},
        VerifyCase{"server", "ca", {"-status_file", "good.ocsp"}, "TCP/Client OCSP Certificate Status: good", true},
        VerifyCase{"server", "ca", {}, "TCP/Client OCSP Status Unknown, No Stapled Response", true},
        // A root of its own stands in for a trusted one, and for nothing else.
        VerifyCase{"untrusted-evil", "ca", {"-cert_chain", "other-ca.pem"},
                   "TCP/Client SSL Chain Verification Failed: hostname mismatch, Domain: evil.example, Expected: "
                   "localhost",
                   false},
        VerifyCase{"untrusted-expired", "ca", {"-cert_chain", "other-ca.pem"},
                   "TCP/Client SSL Chain Verification Failed: certificate has expired, Domain: localhost, Expected: "
                   "localhost",
                   false},
        VerifyCase{"untrusted", "ca", {"-cert_chain", "other-ca.pem", "-status_file", "untrusted-revoked.ocsp"},
                   "TCP/Client OCSP Certificate Status: revoked", false},
        // An address is checked as a name is, by either method.
        VerifyCase{"other-name", "ca", {},
                   "TCP/Client SSL Chain Verification Failed: IP address mismatch, Domain: other.example, Expected: "
                   "127.0.0.1",
                   false, "127.0.0.1"},
        VerifyCase{"other-name", "ca", {},
                   "TCP/Client SSL Chain Verification Failed: IP address mismatch, Domain: other.example, Expected: "
                   "127.0.0.1",
                   false, "127.0.0.1", logSslVerWinStore},
        VerifyCase{"server", "ca", {}, "TCP/Client SSL Chain Verification Succeeded, Domain: 127.0.0.1", true,
                   "127.0.0.1", logSslVerWinStore}));

TEST_F(TlsClientSession, AnAcceptableHostPassesAndIsNotVerifiedAgainOnThatSocket)
{
    serve("other-name");
    configure(TestPki().cert("ca"));
    session.SslSessCache = false;
    // The session cache is off, so skipping verification on the reconnection cannot come from
    // resumption. The entries carry surrounding spaces around the separator.
    session.LogTrustedList = " other ; localhost ";
    ASSERT_TRUE(session.StartStream());
    ASSERT_TRUE(waitFor("TCP/Client SSL Succeeded with Acceptable Host Name"));
    EXPECT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LogState == logstateOK; }, 20000));

    // The server ends the connection; the reconnection's handshake meets the same certificate.
    recorder.clear();
    server->write("q\n");
    ASSERT_TRUE(waitFor("TCP/Client Unexpected Disconnect - Attempting to Reconnect"));
    ASSERT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LogState == logstateOK; }, 20000));
    EXPECT_FALSE(anyMessageStartsWith(recorder, "TCP/Client SSL Chain Verification"));
}

TEST_F(TlsClientSession, AsksTheResponderInTheBackgroundSoThatALaterHandshakeKnowsTheStatus)
{
    QTemporaryDir folder;
    // Serves OCSP answers from a temporary folder; setStatus(serial, true) makes the answer for
    // serial 0x5002 a revocation, as the later "revoked" messages show.
    OcspResponder responder(folder.path().toStdString());
    constexpr long serial = 0x5002;
    responder.setStatus(serial, true);
    // Issues the "queried" certificate with that serial, naming the responder's URL so the client
    // knows whom to ask.
    TestPki().issueNamingResponder("queried", serial, responder.url());
    serve("queried");
    configure(TestPki().cert("ca"));
    session.LogSslRevocation = true;
    session.SslSessCache = false;
    ASSERT_TRUE(session.StartStream());
    // Nothing is known at the first handshake, which goes on without waiting for the answer.
    ASSERT_TRUE(waitFor("TCP/Client OCSP Status Unknown, No Stapled Response"));
    EXPECT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LogState == logstateOK; }, 20000));
    ASSERT_TRUE(waitFor("TCP/Client OCSP Answer from " + responder.url() + ": revoked"))
        << ::testing::PrintToString(recorder.messageTexts());
    // The query goes out as an HTTP/1.0 POST.
    EXPECT_EQ(responder.lastHeader().rfind("POST / HTTP/1.0\r\n", 0), 0u) << responder.lastHeader();

    recorder.clear();
    // The reconnection's handshake already knows the revoked status and fails.
    server->write("q\n");
    ASSERT_TRUE(waitFor("TCP/Client OCSP Certificate Status: revoked"))
        << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_TRUE(waitUntil([&] { return anyMessageStartsWith(recorder, "TCP/Client SSL Handshake Failed - "); }));
    EXPECT_FALSE(session.ReadyToSend());
    // Exactly one request shows the reconnection used the stored answer instead of asking again.
    EXPECT_EQ(responder.requests(), 1);
}

TEST_F(TlsClientSession, ARevokedAnswerEndsTheCachedSessionSoTheReconnectFails)
{
    QTemporaryDir folder;
    OcspResponder responder(folder.path().toStdString());
    constexpr long serial = 0x5003;
    responder.setStatus(serial, true);
    // Holding the answer lets the first handshake finish and cache its session before any status
    // is known, which is why Count is 1.
    responder.hold(true);
    TestPki().issueNamingResponder("queried-cached", serial, responder.url());
    serve("queried-cached");
    configure(TestPki().cert("ca"));
    session.LogSslRevocation = true;
    ASSERT_TRUE(session.StartStream());
    ASSERT_TRUE(waitFor("TCP/Client SSL New Session")) << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_EQ(cache.Count(), 1);

    // Releasing the answer brings the revocation, which removes the cached session and drops Count
    // to 0.
    responder.hold(false);
    ASSERT_TRUE(waitFor("TCP/Client OCSP Answer from " + responder.url() + ": revoked"))
        << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_TRUE(recorder.hasMessage("SSL Session Uncached After Failure"));
    EXPECT_EQ(cache.Count(), 0);

    // With nothing cached, the restart makes a full handshake that meets the revoked status.
    restart();
    ASSERT_TRUE(waitFor("TCP/Client OCSP Certificate Status: revoked"))
        << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_TRUE(waitUntil([&] { return anyMessageStartsWith(recorder, "TCP/Client SSL Handshake Failed - "); }));
    EXPECT_FALSE(anyMessageStartsWith(recorder, "TCP/Client SSL Session Reused"));
    EXPECT_FALSE(session.ReadyToSend());
    EXPECT_EQ(cache.Count(), 0);
}

// A bundle path that does not exist only logs a warning and the start goes on. A directory given
// as the bundle cannot be loaded, and StartStream returns false.
TEST(TlsClientStart, AMissingBundleIsReportedAndAnUnreadableOneRefusesTheStart)
{
    QTemporaryDir folder;
    struct Case
    {
        std::string bundle;
        std::string message;
        bool started;
    };
    const std::vector<Case> cases = {
        {folder.filePath("missing.pem").toStdString(),
         "TCP/Client Can Not Find SSL CA Bundle File - " + folder.filePath("missing.pem").toStdString(), true},
        {folder.path().toStdString(), "TCP/Client Error Starting SSL - Can Not Load SSL CA Bundle File - ", false},
    };
    for (const Case& c : cases) {
        // A fresh session per case, so nothing from the first case carries into the second.
        TIpStrmLog session;
        SessionRecorder recorder(session);
        session.LogProtocol = logprotTcpClient;
        session.ForceSsl = true;
        session.SetRemoteHost("127.0.0.1");
        session.RemoteIpPort = freeTcpPort();
        session.LogSslVerMethod = logSslVerBundle;
        session.SetLogSslRootFile(c.bundle);
        EXPECT_EQ(session.StartStream(), c.started) << c.bundle;
        EXPECT_TRUE(anyMessageStartsWith(recorder, c.message)) << ::testing::PrintToString(recorder.messageTexts());
    }
}

// How a peer spoils the TLS handshake. failure is the text expected after the "Handshake Failed -
// " prefix; it is empty for clear-text, so only the prefix is matched.
struct HandshakePeer
{
    const char* name;
    // What the server sends when it takes a connection, after which it closes; nothing keeps it silent.
    const char* answer;
    const char* failure;
};

void PrintTo(const HandshakePeer& peer, std::ostream* out)
{
    *out << peer.name;
}

class TlsClientHandshake : public ::testing::TestWithParam<HandshakePeer>
{
};

TEST_P(TlsClientHandshake, AFailingHandshakeIsRetriedUntilTheAttemptsAreUsedUp)
{
    const HandshakePeer& peer = GetParam();
    // Port 0 lets the system pick a free port, which serverPort reports below.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket*> taken;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* accepted = server.nextPendingConnection()) {
            taken.push_back(accepted);
            // A null answer leaves the socket open and silent, so the client's handshake timer
            // ends the attempt.
            if (peer.answer) {
                accepted->write(peer.answer);
                accepted->disconnectFromHost();
            }
        }
    });
    TIpStrmLog session;
    SessionRecorder recorder(session);
    session.LogProtocol = logprotTcpClient;
    session.ForceSsl = true;
    session.SetRemoteHost("127.0.0.1");
    session.RemoteIpPort = std::to_string(server.serverPort());
    session.RetryWaitSecs = 1;
    // Two attempts in all, so the server should take exactly two connections before the channel
    // gives up.
    session.RetryAttempts = 2;
    ASSERT_TRUE(session.StartStream());
    // Set after StartStream because the channel's socket exists from then on; the short timeout
    // lets the silent peer fail fast.
    session.GetChanInfo(0).Socket->SslHandshakeTimeout = 300;
    const std::string failed = std::string("TCP/Client SSL Handshake Failed - ") + peer.failure;
    ASSERT_TRUE(waitUntil([&] { return anyMessageStartsWith(recorder, failed); }, 20000))
        << ::testing::PrintToString(recorder.messageTexts());
    // The newest message at that point must announce the next retry after the one-second wait.
    EXPECT_NE(recorder.messages.back().text.find(" - Retrying in 1 secs"), std::string::npos)
        << recorder.messages.back().text;
    // logstateNone with the retry timer off means the attempts are used up and no retry is
    // pending.
    ASSERT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LogState == logstateNone; }, 20000));
    const std::string last = session.LastErrMsg();
    EXPECT_EQ(last.rfind(failed, 0), 0u) << last;
    EXPECT_NE(last.find(", After Total Retries 2"), std::string::npos) << last;
    EXPECT_EQ(session.GetChanInfo(0).RetryTimer->Enabled(), false);
    EXPECT_EQ(taken.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Peers, TlsClientHandshake,
                         ::testing::Values(HandshakePeer{"clear-text", "220 plain text server\r\n", ""},
                                           HandshakePeer{"silent", nullptr, "SSL Handshake Timed Out"}));

TEST(TlsServerSession, ServesTlsClientsAndRefusesClearText)
{
    TIpStrmLog session;
    SessionRecorder recorder(session);
    session.LogProtocol = logprotTcpServer;
    session.ForceSsl = true;
    // Allows up to five client sockets at once.
    session.SetMaxSockets(5);
    TNetHost host;
    host.BindIpAddr = "127.0.0.1";
    host.BindSslPort = OpensslPeer::FreePort();
    host.HostNames = {"localhost"};
    host.SslCert = TestPki().cert("server");
    host.SslKey = TestPki().key("server");
    session.SrvHosts().push_back(host);
    ASSERT_TRUE(session.StartStream());

    // -quiet keeps s_client's output to the application data, so waitForOutput sees the line the
    // server sends.
    OpensslPeer client({"s_client", "-connect", QString("127.0.0.1:%1").arg(host.BindSslPort), "-quiet"});
    ASSERT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LogState == logstateOK; }, 20000));
    EXPECT_TRUE(anyMessageStartsWith(recorder, "TCP/Server SSL Connected with TLSv1."));
    client.write("line over tls\n");
    EXPECT_TRUE(waitUntil([&] { return !recorder.lines.empty(); }, 20000));
    // The received line is recorded without its line ending.
    EXPECT_EQ(recorder.lineTexts(), std::vector<std::string>{"line over tls"});
    EXPECT_TRUE(session.SendLine("line to the client"));
    EXPECT_TRUE(client.waitForOutput("line to the client"));

    // A plain socket on the TLS port sends clear text, which must fail the server's handshake and
    // close the connection.
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(host.BindSslPort));
    ASSERT_TRUE(waitUntil([&] { return plain.state() == QAbstractSocket::ConnectedState; }));
    plain.write("clear text\r");
    ASSERT_TRUE(waitUntil([&] { return anyMessageStartsWith(recorder, "TCP/Server SSL Handshake Failed - "); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return plain.state() == QAbstractSocket::UnconnectedState; }, 20000));
    // The clear text never becomes a line; only the one sent over TLS is recorded.
    EXPECT_EQ(recorder.lineTexts(), std::vector<std::string>{"line over tls"});
}

} // namespace
