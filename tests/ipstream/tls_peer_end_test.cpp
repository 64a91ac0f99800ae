#include "session_recorder.h"
#include "test_certs.h"
#include "tls_memory_peer.h"
#include "wait_until.h"

#include <QTcpServer>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/ssl.h>
#include <poll.h>

namespace {

struct PeerEnd
{
    const char* name;
    bool sessionServes; // the session is the TCP server and the peer its client
    int version;
};

void PrintTo(const PeerEnd& end, std::ostream* out)
{
    *out << end.name;
}

// A TLS session, client or server, with an in-process peer on its one connection, and the engine's log
// options: the sockets' own lines do not pass.
class TlsPeerEnd : public ::testing::TestWithParam<PeerEnd>
{
protected:
    TlsPeerEnd()
    {
        session.NetLogger()->LogOptions = {loDestEvent, loProtSpecInfo};
        session.ForceSsl = true;
        session.onLogNotDelivered = [this](TIpStrmLog*, int, std::int64_t lines, std::int64_t,
                                           const std::string& msg) {
            told += lines;
            notices.push_back(msg);
        };
    }

    void connectPeer()
    {
        const PeerEnd& end = GetParam();
        if (end.sessionServes) {
            session.LogProtocol = logprotTcpServer;
            session.SetMaxSockets(5);
            TNetHost host;
            host.BindIpAddr = "127.0.0.1";
            host.BindSslPort = std::stoi(freeTcpPort());
            host.HostNames = {"localhost"};
            host.SslCert = TestPki().cert("server");
            host.SslKey = TestPki().key("server");
            session.SrvHosts().push_back(host);
            ASSERT_TRUE(session.StartStream()) << session.LastErrMsg();
            peerSocket = std::make_unique<QTcpSocket>();
            peerSocket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(host.BindSslPort));
            ASSERT_TRUE(waitUntil([&] { return peerSocket->state() == QAbstractSocket::ConnectedState; }));
        } else {
            ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
            session.LogProtocol = logprotTcpClient;
            session.SetLogSslCliSecurity(sslCliSecTls12Better);
            session.SetRemoteHost("127.0.0.1");
            session.RemoteIpPort = std::to_string(listener.serverPort());
            ASSERT_TRUE(session.StartStream());
            ASSERT_TRUE(waitUntil([&] { return listener.hasPendingConnections(); }));
            peerSocket.reset(listener.nextPendingConnection());
        }
        peer = std::make_unique<TlsMemoryPeer>(*peerSocket, !end.sessionServes, end.version);
        ASSERT_TRUE(waitUntil(
            [&] { return peer->Established() && session.GetChanInfo(0).LogState == logstateOK; }, 20000))
            << ::testing::PrintToString(recorder.messageTexts());
    }

    TSslSocket* sessionSocket() const
    {
        return GetParam().sessionServes ? session.SrvSocket()->Client(0) : session.GetChanInfo(0).Socket;
    }

    // One send time of the given number of lines; how many the session took.
    int sendLines(int count)
    {
        int taken = 0;
        for (int line = 0; line < count; ++line) {
            taken += session.SendLine("line " + std::to_string(line)) ? 1 : 0;
        }
        session.FlushSends();
        return taken;
    }

    bool connectionEnded()
    {
        return GetParam().sessionServes ? messagesHolding("TCP/Server Client Disconnected from Address ") > 0
                                        : recorder.hasMessage("TCP/Client Unexpected Disconnect - Attempting to Reconnect");
    }

    int messagesHolding(const std::string& part) const
    {
        return static_cast<int>(std::count_if(recorder.messages.begin(), recorder.messages.end(),
                                              [&](const auto& message) { return message.text.find(part) != std::string::npos; }));
    }

    QTcpServer listener;
    TIpStrmLog session;
    SessionRecorder recorder{session};
    std::int64_t told = 0;
    std::vector<std::string> notices;
    std::unique_ptr<QTcpSocket> peerSocket;
    std::unique_ptr<TlsMemoryPeer> peer;
};

TEST_P(TlsPeerEnd, APeersCloseNotifyIsAnsweredAndEndsTheConnectionWithNoLineCountedUntold)
{
    connectPeer();
    ASSERT_FALSE(HasFatalFailure());
    int counted = sendLines(5);
    ASSERT_TRUE(waitUntil([&] { return peer->LinesRead() == 5; }));

    peer->SendCloseNotify();
    // A send time begins once the notification is in the system, before the event loop has read it.
    pollfd arrived{static_cast<int>(sessionSocket()->Handle()), POLLIN, 0};
    ASSERT_EQ(::poll(&arrived, 1, 5000), 1);
    counted += sendLines(3);

    ASSERT_TRUE(waitUntil(
        [&] { return peer->CloseNotifyBack() && peerSocket->state() == QAbstractSocket::UnconnectedState; }, 10000))
        << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_FALSE(peer->DataAfterCloseNotify());
    EXPECT_EQ(peer->LinesRead(), 5);
    EXPECT_EQ(counted, peer->LinesRead() + told) << ::testing::PrintToString(notices);
    // The client reconnects by its rules; the server's slot is free.
    ASSERT_TRUE(waitUntil([&] { return connectionEnded(); })) << ::testing::PrintToString(recorder.messageTexts());
    if (GetParam().sessionServes) {
        EXPECT_EQ(session.SrvSocket()->ClientCount(), 0);
    }
}

TEST_P(TlsPeerEnd, AFailedRecordSaysWhyOnceForTheConnection)
{
    connectPeer();
    ASSERT_FALSE(HasFatalFailure());
    peer->SendBadRecord("from the peer\n");
    const std::string from =
        GetParam().sessionServes ? " from Address 127.0.0.1:" + std::to_string(peerSocket->localPort()) : "";
    const std::string reason =
        std::string(GetParam().sessionServes ? "TCP/Server" : "TCP/Client") + " SSL Read Failed" + from +
        " - decryption failed or bad record mac";
    ASSERT_TRUE(waitUntil([&] { return recorder.hasMessage(reason); }))
        << ::testing::PrintToString(recorder.messageTexts());
    sendLines(2);
    ASSERT_TRUE(waitUntil([&] { return connectionEnded(); })) << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_EQ(messagesHolding(" SSL Read Failed"), 1) << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_EQ(messagesHolding(" SSL Write Failed"), 0) << ::testing::PrintToString(recorder.messageTexts());
}

INSTANTIATE_TEST_SUITE_P(Ends, TlsPeerEnd,
                         ::testing::Values(PeerEnd{"client_tls12", false, TLS1_2_VERSION},
                                           PeerEnd{"client_tls13", false, TLS1_3_VERSION},
                                           PeerEnd{"server_tls12", true, TLS1_2_VERSION},
                                           PeerEnd{"server_tls13", true, TLS1_3_VERSION}),
                         [](const ::testing::TestParamInfo<PeerEnd>& info) { return std::string(info.param.name); });

} // namespace
