#include "session_recorder.h"
#include "test_certs.h"
#include "tls_memory_peer.h"
#include "wait_until.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/ssl.h>
#include <poll.h>
#include <tuple>

namespace {

struct PeerEnd
{
    const char* name;
    bool sessionServes; // the session is the TCP server and the peer its client
    int version;
};

// How the peer closes its TLS session.
enum class PeerCloses
{
    CloseNotify,        // alone, then throws away what comes until ours, as a two-way shutdown does
    DataAndCloseNotify, // "bye" and the notification in one write, then as above
    StallThenReadOn,    // stops reading while lines back up, sends its notification, then reads on
};

const char* NameOf(PeerCloses closes)
{
    switch (closes) {
    case PeerCloses::CloseNotify:
        return "close_notify";
    case PeerCloses::DataAndCloseNotify:
        return "data_and_close_notify";
    case PeerCloses::StallThenReadOn:
        return "stall_then_read_on";
    }
    return "";
}

void PrintTo(const PeerEnd& end, std::ostream* out)
{
    *out << end.name;
}

void PrintTo(PeerCloses closes, std::ostream* out)
{
    *out << NameOf(closes);
}

// A TLS session, client or server, with an in-process peer on its one connection, and the engine's log
// options: the sockets' own lines do not pass.
class TlsPeerSession
{
protected:
    explicit TlsPeerSession(const PeerEnd& end) : end(end)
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
        return end.sessionServes ? session.SrvSocket()->Client(0) : session.GetChanInfo(0).Socket;
    }

    // One send time of the given number of lines, padded to the size given; how many the session took.
    int sendLines(int count, std::size_t size = 0)
    {
        int taken = 0;
        for (int line = 0; line < count; ++line) {
            std::string text = "line " + std::to_string(line);
            text.resize(std::max(text.size(), size), '.');
            taken += session.SendLine(text) ? 1 : 0;
        }
        session.FlushSends();
        return taken;
    }

    bool connectionEnded(const std::string& clientCause)
    {
        return end.sessionServes
                   ? messagesHolding("TCP/Server Client Disconnected from Address ") > 0
                   : recorder.hasMessage("TCP/Client " + clientCause + " - Attempting to Reconnect");
    }

    int messagesHolding(const std::string& part) const
    {
        return static_cast<int>(std::count_if(recorder.messages.begin(), recorder.messages.end(),
                                              [&](const auto& message) { return message.text.find(part) != std::string::npos; }));
    }

    PeerEnd end;
    QTcpServer listener;
    TIpStrmLog session;
    SessionRecorder recorder{session};
    std::int64_t told = 0;
    std::vector<std::string> notices;
    std::unique_ptr<QTcpSocket> peerSocket;
    std::unique_ptr<TlsMemoryPeer> peer;
};

class TlsPeerCloses : public TlsPeerSession, public ::testing::TestWithParam<std::tuple<PeerEnd, PeerCloses>>
{
protected:
    TlsPeerCloses() : TlsPeerSession(std::get<0>(GetParam())) {}

    PeerCloses closes() const { return std::get<1>(GetParam()); }
};

// What the README promises: every line counted as sent was read by the peer or told "Not Delivered", and
// nothing else, for a peer that reads on after its close notification as for one that throws away what
// follows it; and no line goes out once the notification has come, whatever data comes ahead of it.
TEST_P(TlsPeerCloses, EveryLineCountedIsReadOrToldNotDelivered)
{
    connectPeer();
    ASSERT_FALSE(HasFatalFailure());
    int counted = sendLines(5);
    ASSERT_TRUE(waitUntil([&] { return peer->LinesRead() == 5; }));
    if (closes() == PeerCloses::StallThenReadOn) {
        peer->Stall();
        // Until the peer's window is full and lines wait in the session's system.
        for (int time = 0; sessionSocket()->BufferedByteCount() == 0; ++time) {
            ASSERT_LT(time, 500) << "the peer's system took every line";
            counted += sendLines(10, 1000);
            QCoreApplication::processEvents();
        }
    }

    peer->SendCloseNotify(closes() == PeerCloses::DataAndCloseNotify ? "bye\n" : "");
    // A send time begins once the notification is in the system, before the event loop has read it.
    pollfd arrived{static_cast<int>(sessionSocket()->Handle()), POLLIN, 0};
    ASSERT_EQ(::poll(&arrived, 1, 5000), 1);
    EXPECT_EQ(sendLines(3), 0) << "lines after the notification";
    if (closes() == PeerCloses::StallThenReadOn) {
        peer->ReadOn();
    }

    ASSERT_TRUE(waitUntil(
        [&] { return peer->CloseNotifyBack() && peerSocket->state() == QAbstractSocket::UnconnectedState; }, 10000))
        << ::testing::PrintToString(recorder.messageTexts());
    EXPECT_FALSE(peer->DataAfterCloseNotify());
    EXPECT_EQ(counted, peer->LinesRead() + told)
        << "read " << peer->LinesRead() << ", told " << told << " " << ::testing::PrintToString(notices);
    if (closes() == PeerCloses::StallThenReadOn) {
        EXPECT_GT(peer->LinesReadAfterCloseNotify(), 0) << "no line was held back when the peer stalled";
    }
    if (closes() == PeerCloses::DataAndCloseNotify) {
        EXPECT_EQ(recorder.lineTexts(), std::vector<std::string>{"bye"});
    }
    // The client reconnects by its rules, naming the peer's close; the server's slot is free.
    ASSERT_TRUE(waitUntil([&] { return connectionEnded("SSL Session Closed by Peer"); }))
        << ::testing::PrintToString(recorder.messageTexts());
    if (end.sessionServes) {
        EXPECT_EQ(session.SrvSocket()->ClientCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, TlsPeerCloses,
                         ::testing::Combine(::testing::Values(PeerEnd{"client_tls12", false, TLS1_2_VERSION},
                                                              PeerEnd{"client_tls13", false, TLS1_3_VERSION},
                                                              PeerEnd{"server_tls12", true, TLS1_2_VERSION},
                                                              PeerEnd{"server_tls13", true, TLS1_3_VERSION}),
                                            ::testing::Values(PeerCloses::CloseNotify,
                                                              PeerCloses::DataAndCloseNotify,
                                                              PeerCloses::StallThenReadOn)),
                         [](const ::testing::TestParamInfo<std::tuple<PeerEnd, PeerCloses>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    NameOf(std::get<1>(info.param));
                         });

class TlsPeerEnd : public TlsPeerSession, public ::testing::TestWithParam<PeerEnd>
{
protected:
    TlsPeerEnd() : TlsPeerSession(GetParam()) {}
};

TEST_P(TlsPeerEnd, AFailedRecordSaysWhyOnceForTheConnection)
{
    connectPeer();
    ASSERT_FALSE(HasFatalFailure());
    peer->SendBadRecord("from the peer\n");
    const std::string from =
        end.sessionServes ? " from Address 127.0.0.1:" + std::to_string(peerSocket->localPort()) : "";
    const std::string reason = std::string(end.sessionServes ? "TCP/Server" : "TCP/Client") +
                               " SSL Read Failed" + from + " - decryption failed or bad record mac";
    ASSERT_TRUE(waitUntil([&] { return recorder.hasMessage(reason); }))
        << ::testing::PrintToString(recorder.messageTexts());
    sendLines(2);
    ASSERT_TRUE(waitUntil([&] { return connectionEnded("Unexpected Disconnect"); }))
        << ::testing::PrintToString(recorder.messageTexts());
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
