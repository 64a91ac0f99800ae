/*
 * Drives a socket server listening on one loopback host at a free port, using plain Qt sockets as
 * clients. The fixture records each create, connect and disconnect event as a string that holds
 * the error code and the server's client count at that moment, so tests can check both the order
 * of events and the counts. The tests cover listening and closing, host validation, the greeting
 * banner, disconnecting a client on request, and the busy banner once the client limit is reached.
 */
#include "netpack/socket_errors.h"
#include "netpack/socket_server.h"
#include "wait_until.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// Listening on port 0 makes the system choose a free port. The probe closes when it goes out of
// scope, leaving that port for the server.
std::uint16_t freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class SocketServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A single host on loopback, so every test's host is number 0.
        TNetHost host;
        host.BindIpAddr = "127.0.0.1";
        host.BindNonPort = freePort();
        server.NetHosts.push_back(host);
        server.OnClientCreate = [this](TSslSocketServer*, TSocketClient*) { events.push_back("create"); };
        // Records the client count as seen inside the callback, not after it returns.
        server.OnClientConnect = [this](TSslSocketServer* s, TSocketClient*, std::uint16_t error) {
            events.push_back("connect " + std::to_string(error) + " of " + std::to_string(s->ClientCount()));
        };
        server.OnClientDisconnect = [this](TSslSocketServer* s, TSocketClient*, std::uint16_t error) {
            events.push_back("disconnect " + std::to_string(error) + " of " +
                             std::to_string(s->ClientCount()));
        };
    }

    TSslSocketServer server;
    std::vector<std::string> events;
};

TEST_F(SocketServer, NothingListensBeforeMultiListenAndAfterMultiClose)
{
    EXPECT_EQ(server.State(), sockClosed);
    // With these flags a valid host yields an empty string and marks the hosts validated.
    EXPECT_EQ(server.ValidateHosts(false, true, false), "");
    EXPECT_TRUE(server.HostsValidated());
    ASSERT_EQ(server.MultiListen(), "");
    EXPECT_EQ(server.State(), sockListening);
    EXPECT_EQ(server.ListenStates(),
              "Listening on 127.0.0.1:" + std::to_string(server.NetHosts[0].BindNonPort));
    // After the close, a connect to the same port finds nothing listening and falls back to
    // unconnected.
    server.MultiClose();
    EXPECT_EQ(server.State(), sockClosed);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(server.NetHosts[0].BindNonPort));
    EXPECT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(SocketServer, InvalidHostsRaiseUnlessErrorsAreWanted)
{
    server.NetHosts[0].BindIpAddr = "not an address";
    // With these flags an invalid host raises instead of returning its message.
    EXPECT_THROW(server.ValidateHosts(false, false, false), ESocketException);
    EXPECT_FALSE(server.HostsValidated());
    // `MultiListen` returns the validation message as text, and the server stays closed.
    EXPECT_EQ(server.MultiListen(), "Host #0 Invalid Bind IP Address: not an address");
    EXPECT_EQ(server.State(), sockClosed);
}

TEST_F(SocketServer, ClientsAreGreetedAndDisconnectedWithTheirEvents)
{
    server.Banner = "Hello";
    ASSERT_EQ(server.MultiListen(), "");
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(server.NetHosts[0].BindNonPort));
    std::string greeting;
    // Reads accumulate across passes until 7 bytes arrive: "Hello" plus CR LF.
    ASSERT_TRUE(waitUntil([&] {
        greeting += client.readAll().toStdString();
        return greeting.size() >= 7;
    }));
    EXPECT_EQ(greeting, "Hello\r\n");
    // Creation comes before connection. The connect event already counts the new client.
    EXPECT_EQ(events, (std::vector<std::string>{"create", "connect 0 of 1"}));
    TSocketClient* accepted = server.Client(0);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(accepted->PeerAddr, "127.0.0.1");
    // The server's view of the peer port must match the test client's local port.
    EXPECT_EQ(accepted->PeerPort, std::to_string(client.localPort()));

    // A disconnect asked for by the owner is reported before the call returns, the client still counted.
    server.DisconnectClient(accepted);
    // The disconnect event carries code 10053 and still counts this client. The count drops to 0
    // only after the call returns.
    EXPECT_EQ(events.back(), "disconnect 10053 of 1");
    EXPECT_EQ(server.ClientCount(), 0);
    EXPECT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(SocketServer, ClientsBeyondTheLimitGetTheBusyBanner)
{
    // One client allowed, so the second connection is over the limit.
    server.MaxClients = 1;
    server.BannerTooBusy = "Busy";
    ASSERT_EQ(server.MultiListen(), "");
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(server.NetHosts[0].BindNonPort));
    ASSERT_TRUE(waitUntil([&] { return server.ClientCount() == 1; }));
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(server.NetHosts[0].BindNonPort));
    std::string refusal;
    // Waits until the second client has been closed on and the count is back to 1. The busy banner
    // arrives before that close.
    ASSERT_TRUE(waitUntil([&] {
        refusal += second.readAll().toStdString();
        return second.state() == QAbstractSocket::UnconnectedState && server.ClientCount() == 1;
    }));
    EXPECT_EQ(refusal, "Busy\r\n");
    // The refused client was counted (2 clients) when its disconnect was reported, with error 0.
    EXPECT_EQ(events.back(), "disconnect 0 of 2");
    // The client within the limit stays connected.
    EXPECT_EQ(first.state(), QAbstractSocket::ConnectedState);
}

} // namespace
