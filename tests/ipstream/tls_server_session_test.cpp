#include "openssl_peer.h"
#include "session_recorder.h"
#include "test_certs.h"
#include "wait_until.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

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

    void start(const std::string& certName = "server")
    {
        session.SrvHosts().push_back(tlsHost(certName));
        port = static_cast<quint16>(session.SrvHosts().front().BindSslPort);
        ASSERT_TRUE(session.StartStream()) << session.LastErrMsg();
    }

    QString endpoint() const { return QString("127.0.0.1:%1").arg(port); }

    std::unique_ptr<QTcpSocket> connectSilently()
    {
        auto silent = std::make_unique<QTcpSocket>();
        silent->connectToHost(QHostAddress::LocalHost,
                              static_cast<quint16>(session.SrvHosts().front().BindSslPort));
        return silent;
    }

    quint16 port = 0;
    TIpStrmLog session;
    SessionRecorder recorder{session};
};

TEST_F(TlsServerChannel, AClientInItsHandshakeIsNoReceiverYet)
{
    start();
    const std::unique_ptr<QTcpSocket> silent = connectSilently();
    ASSERT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LogState == logstateHandshake; }, 20000));
    for (int line = 0; line < 3; ++line) {
        EXPECT_FALSE(session.SendLine("line before any handshake"));
    }

    OpensslPeer client({"s_client", "-connect", endpoint(), "-quiet"});
    ASSERT_TRUE(waitUntil([&] { return session.GetChanInfo(1).LogState == logstateOK; }, 20000));
    EXPECT_TRUE(session.SendLine("line to the client"));
    EXPECT_TRUE(client.waitForOutput("line to the client"));
    EXPECT_EQ(client.output().find("line before any handshake"), std::string::npos);
    EXPECT_FALSE(anyMessageHolds(recorder, "Send Data")) << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_EQ(session.GetChanInfo(0).LogState, logstateHandshake);
}

TEST_F(TlsServerChannel, AHandshakeThatRunsOutIsClosedAndFreesItsSlot)
{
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

} // namespace
