/*
 * Tests TIpStrmLog as a TLS TCP server against openssl s_client peers, raw TCP clients that never
 * start TLS, and a local OCSP responder. The fixture sets protocol, forced TLS and five sockets in
 * its constructor; a test may change more settings before calling start, which builds one host per
 * certificate and starts the stream. The checks cover clients still in their handshake, handshakes
 * that time out and free their slots, certificate reports at start, and OCSP stapling as the
 * responder's answers change while a ClockAhead moves time forward.
 */
#include "clock_ahead.h"
#include "ocsp_responder.h"
#include "openssl_peer.h"
#include "session_recorder.h"
#include "test_certs.h"
#include "wait_until.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Builds a loopback host with a TLS port from FreePort, the name localhost, and the named
// certificate and key from the test PKI.
TNetHost tlsHost(const std::string& certName)
{
    TNetHost host;
    host.BindIpAddr = "127.0.0.1";
    host.BindSslPort = OpensslPeer::FreePort();
    host.HostNames = {"localhost"};
    host.SslCert = TestPki().cert(certName);
    host.SslKey = TestPki().key(certName);
    return host;
}

// Matches any part of a message text, unlike hasMessage, which needs the whole text.
bool anyMessageHolds(const SessionRecorder& recorder, const std::string& part)
{
    for (const auto& message : recorder.messages) {
        if (message.text.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A TLS TCP server session with room for five clients.
class TlsServerChannel : public ::testing::Test
{
protected:
    TlsServerChannel()
    {
        session.LogProtocol = logprotTcpServer;
        session.ForceSsl = true;
        session.SetMaxSockets(5);
    }

    // One host for each certificate, each on a TLS port of its own, with the chain file given.
    void start(const std::vector<std::string>& certNames = {"server"}, const std::string& chainFile = "")
    {
        for (const std::string& certName : certNames) {
            TNetHost host = tlsHost(certName);
            host.SslInter = chainFile;
            // A port can come back equal to the port of the host pushed just before, so it is
            // redrawn until the two differ.
            while (!session.SrvHosts().empty() && host.BindSslPort == session.SrvHosts().back().BindSslPort) {
                host.BindSslPort = OpensslPeer::FreePort();
            }
            session.SrvHosts().push_back(host);
        }
        // The first host's port, used by endpoint() and by silent clients.
        port = static_cast<quint16>(session.SrvHosts().front().BindSslPort);
        ASSERT_TRUE(session.StartStream()) << session.LastErrMsg();
    }

    QString endpoint() const { return QString("127.0.0.1:%1").arg(port); }

    // A plain TCP connection that never sends a TLS hello, so the server side stays in its
    // handshake; the caller owns the socket, and dropping it closes the connection.
    std::unique_ptr<QTcpSocket> connectSilently()
    {
        auto silent = std::make_unique<QTcpSocket>();
        silent->connectToHost(QHostAddress::LocalHost,
                              static_cast<quint16>(session.SrvHosts().front().BindSslPort));
        return silent;
    }

    // What "openssl s_client -status" is told of the certificate's status in a full handshake.
    std::string stapledStatus() const
    {
        OpensslPeer client({"s_client", "-connect", endpoint(), "-status", "-CAfile",
                            QString::fromStdString(TestPki().cert("ca"))});
        if (!client.waitForOutput("Verify return code")) {
            return "no handshake";
        }
        const std::string output = client.output();
        const std::size_t status = output.find("Cert Status: ");
        // With "Cert Status: good\n" in the output, the text starts 13 characters past the label
        // and runs to the newline, giving "good". If there is no status and no "no response sent"
        // line, the whole output is returned so the failure shows it.
        return status != std::string::npos ? output.substr(status + 13, output.find('\n', status) - status - 13)
               : output.find("OCSP response: no response sent") != std::string::npos ? std::string("none")
                                                                                      : output;
    }

    quint16 port = 0;
    TIpStrmLog session;
    SessionRecorder recorder{session};
};

// The silent client takes channel 0 and stays in its handshake; sends are refused while no channel
// is ready, and none is logged as a send error.
TEST_F(TlsServerChannel, AClientInItsHandshakeIsNoReceiverYet)
{
    start();
    const std::unique_ptr<QTcpSocket> silent = connectSilently();
    ASSERT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LogState == logstateHandshake; }, 20000));
    for (int line = 0; line < 3; ++line) {
        EXPECT_FALSE(session.SendLine("line before any handshake"));
    }

    OpensslPeer client({"s_client", "-connect", endpoint(), "-quiet"});
    // The real client gets channel 1, and only lines sent after it is OK reach it.
    ASSERT_TRUE(waitUntil([&] { return session.GetChanInfo(1).LogState == logstateOK; }, 20000));
    EXPECT_TRUE(session.SendLine("line to the client"));
    EXPECT_TRUE(client.waitForOutput("line to the client"));
    EXPECT_EQ(client.output().find("line before any handshake"), std::string::npos);
    EXPECT_FALSE(anyMessageHolds(recorder, "Send Data")) << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_EQ(session.GetChanInfo(0).LogState, logstateHandshake);
}

TEST_F(TlsServerChannel, AHandshakeThatRunsOutIsClosedAndFreesItsSlot)
{
    // Five silent clients fill all five slots; each must time out, be closed and be counted out,
    // so a new client is then served in slot 0 without a "Too Many" refusal.
    session.SrvSocket()->SslHandshakeTimeout = 1000;
    start();
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int count = 0; count < 5; ++count) {
        silent.push_back(connectSilently());
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            return anyMessageHolds(recorder, "TCP/Server SSL Handshake Failed - SSL Handshake Timed Out");
        },
        20000));
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::all_of(silent.begin(), silent.end(), [](const std::unique_ptr<QTcpSocket>& socket) {
                return socket->state() == QAbstractSocket::UnconnectedState;
            });
        },
        20000));
    EXPECT_TRUE(waitUntil([&] { return session.SrvSocket()->ClientCount() == 0; }, 20000));

    OpensslPeer client({"s_client", "-connect", endpoint(), "-quiet"});
    ASSERT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LogState == logstateOK; }, 20000))
        << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_FALSE(anyMessageHolds(recorder, "Too Many"));
}

TEST_F(TlsServerChannel, ReportsTheCertificateOfEachHostWhenChainsAreReported)
{
    // Two hosts without LogSslReportChain give no certificate report.
    start({"server", "other-name"});
    EXPECT_FALSE(anyMessageHolds(recorder, "SSL Certificate"));
    session.StopStream();
    ASSERT_TRUE(waitUntil([&] { return session.AllStopped(); }, 20000));
    recorder.clear();

    // With it on, the first two of the five messages are the reports, each equal to its host's
    // CertInfo and logged as an error on socket 0, followed by the first host's start; LastErrMsg
    // stays empty.
    session.LogSslReportChain = true;
    ASSERT_TRUE(session.StartStream()) << session.LastErrMsg();
    // The reports come first, as errors without a title, host by host.
    const std::vector<SessionRecorder::Message>& messages = recorder.messages;
    ASSERT_EQ(messages.size(), 5u) << ::testing::PrintToString(recorder.messageTexts());
    for (std::size_t index = 0; index < 2; ++index) {
        const std::string start = "Host #" + std::to_string(index) + " SSL Certificate Subject: CN = " +
                                  (index == 0 ? "localhost" : "other.example");
        EXPECT_EQ(messages[index].text, session.SrvHosts()[index].CertInfo);
        EXPECT_EQ(messages[index].text.rfind(start, 0), 0u) << messages[index].text;
        EXPECT_EQ(messages[index].option, loProtSpecErr);
        EXPECT_EQ(messages[index].socnr, 0);
    }
    EXPECT_EQ(messages[2].text.rfind("TCP/Server Started on SSL Address 127.0.0.1:", 0), 0u) << messages[2].text;
    EXPECT_EQ(session.LastErrMsg(), "");
}

TEST_F(TlsServerChannel, StaplesTheResponderAnswerAndNeverMakesAHandshakeWaitForIt)
{
    QTemporaryDir folder;
    OcspResponder responder(folder.path().toStdString());
    // The same serial goes to the responder and into the issued certificate, so the responder's
    // status applies to it.
    constexpr long serial = 0x5001;
    responder.setStatus(serial, false);
    // While held, the responder takes requests but gives no answer; the handshake below still
    // completes with nothing stapled.
    responder.hold(true);
    TestPki().issueNamingResponder("stapled", serial, responder.url());
    ClockAhead clock;
    session.LogSslRevocation = true;
    session.SetLogSslRootFile(TestPki().cert("ca"));
    session.NetLogger()->LogOptions = {loDestEvent, loSslInfo, loSslErr};
    start({"stapled"});
    const std::string answer = "TCP/Server Host #0 OCSP Answer from " + responder.url() + ": ";

    ASSERT_TRUE(waitUntil([&] { return responder.requests() == 1; }, 20000))
        << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_EQ(responder.lastHeader().rfind("POST / HTTP/1.0\r\n", 0), 0u) << responder.lastHeader();
    EXPECT_NE(responder.lastHeader().find("Content-Type: application/ocsp-request"), std::string::npos);
    EXPECT_EQ(stapledStatus(), "none");

    responder.hold(false);
    ASSERT_TRUE(waitUntil([&] { return recorder.hasMessage(answer + "good"); }, 20000))
        << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_EQ(stapledStatus(), "good");

    // Half-way through its keeping time the response is still stapled while the next one is asked for.
    responder.setStatus(serial, true);
    // No stapled answer is lost while a refresh is being fetched.
    clock.advanceMinutes(28);
    EXPECT_EQ(stapledStatus(), "good");
    // The refreshed answer replaces the staple only after it arrives, making two requests in all.
    ASSERT_TRUE(waitUntil([&] { return recorder.hasMessage(answer + "revoked"); }, 20000));
    EXPECT_EQ(stapledStatus(), "revoked");
    EXPECT_EQ(responder.requests(), 2);

    // Past its keeping time, 5 minutes before its next update, an answer not renewed is no longer stapled.
    responder.hold(true);
    // Held, so the renewal gets no answer and the old response stops being stapled.
    clock.advanceMinutes(56);
    EXPECT_EQ(stapledStatus(), "none");
}

TEST_F(TlsServerChannel, StaplesWithTheIssuerOfItsChainFileWhenNoBundleNamesIt)
{
    QTemporaryDir folder;
    OcspResponder responder(folder.path().toStdString());
    constexpr long serial = 0x5004;
    responder.setStatus(serial, false);
    TestPki().issueNamingResponder("stapled-without-bundle", serial, responder.url());
    session.LogSslRevocation = true;
    // The root file named here is never written, so the issuer for the OCSP request must come from
    // the chain file given to start.
    session.SetLogSslRootFile(folder.filePath("no-bundle.pem").toStdString());
    session.NetLogger()->LogOptions = {loDestEvent, loSslInfo, loSslErr};
    start({"stapled-without-bundle"}, TestPki().cert("ca"));
    ASSERT_TRUE(waitUntil(
        [&] { return recorder.hasMessage("TCP/Server Host #0 OCSP Answer from " + responder.url() + ": good"); },
        20000))
        << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_EQ(stapledStatus(), "good");
}

} // namespace
