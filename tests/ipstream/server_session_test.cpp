#include "netpack/net_address.h"
#include "session_recorder.h"
#include "wait_until.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

class TcpServerClients : public ::testing::TestWithParam<QHostAddress::SpecialAddress>
{
protected:
    void SetUp() override
    {
        loopback = QHostAddress(GetParam());
        if (loopback.protocol() == QAbstractSocket::IPv6Protocol && !IPv6Present()) {
            GTEST_SKIP() << "no IPv6 on this machine";
        }
        session.LogProtocol = logprotTcpServer;
        session.SetMaxSockets(5);
        TNetHost host;
        host.BindIpAddr = loopback.toString().toStdString();
        host.BindNonPort = std::stoi(freeTcpPort(loopback));
        session.SrvHosts().push_back(host);
        ASSERT_TRUE(session.StartStream()) << session.LastErrMsg();
    }

    // Waits until the server holds the number of clients given.
    QTcpSocket* connectClient(int expectedClients)
    {
        auto client = std::make_unique<QTcpSocket>();
        client->connectToHost(loopback, static_cast<quint16>(session.SrvHosts()[0].BindNonPort));
        QTcpSocket* raw = client.get();
        clients.push_back(std::move(client));
        waitUntil([&] {
            return raw->state() == QAbstractSocket::ConnectedState &&
                   session.SrvSocket()->ClientCount() == expectedClients;
        });
        return raw;
    }

    static std::string readUntil(QTcpSocket* client, std::size_t size)
    {
        std::string data;
        waitUntil([&] {
            data += client->readAll().toStdString();
            return data.size() >= size;
        });
        return data;
    }

    QHostAddress loopback;
    TIpStrmLog session;
    SessionRecorder recorder{session};
    std::vector<std::unique_ptr<QTcpSocket>> clients;
};

TEST_P(TcpServerClients, EveryConnectedClientGetsEveryLine)
{
    EXPECT_FALSE(session.SendLine("nobody listens"));
    EXPECT_TRUE(session.LastErrMsg().empty());
    EXPECT_TRUE(recorder.messages.size() == 2u) << "only the start lines";

    QTcpSocket* first = connectClient(1);
    QTcpSocket* second = connectClient(2);
    ASSERT_EQ(session.SrvSocket()->ClientCount(), 2);
    EXPECT_EQ(session.GetChanInfo(0).LogState, logstateOK);
    EXPECT_EQ(session.GetChanInfo(1).LogState, logstateOK);
    EXPECT_TRUE(session.ReadyToSend());
    EXPECT_EQ(first->bytesAvailable(), 0) << "no banner";

    EXPECT_TRUE(session.SendLine("to all"));
    EXPECT_EQ(readUntil(first, 8), "to all\r\n");
    EXPECT_EQ(readUntil(second, 8), "to all\r\n");

    // Lines from a client arrive under its number.
    second->write("from two\n");
    ASSERT_TRUE(waitUntil([&] { return recorder.lines.size() == 1; }));
    EXPECT_EQ(recorder.lines[0], std::make_pair(1, std::string("from two")));

    // The first leaves: the second becomes number 0.
    first->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return session.SrvSocket()->ClientCount() == 1; }));
    EXPECT_TRUE(recorder.hasMessage("TCP/Server Client Disconnected"));
    EXPECT_EQ(session.SrvSocket()->Client(0)->Tag, 0);

    session.StopStream();
    EXPECT_TRUE(recorder.hasMessage("TCP/Server Stopped"));
    EXPECT_FALSE(session.AllStopped());
    ASSERT_TRUE(waitUntil([&] { return session.AllStopped(); }));
    ASSERT_TRUE(waitUntil([&] { return second->state() == QAbstractSocket::UnconnectedState; }));
}

TEST_P(TcpServerClients, ASixthClientIsToldTooManyAndClosed)
{
    for (int count = 1; count <= 5; ++count) {
        connectClient(count);
    }
    ASSERT_EQ(session.SrvSocket()->ClientCount(), 5);
    clients[0]->write("partial");
    ASSERT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LineLen == 7; }));
    recorder.clear();
    // The refused client may be closed again before its own side has seen the connection.
    QTcpSocket sixth;
    sixth.connectToHost(loopback, static_cast<quint16>(session.SrvHosts()[0].BindNonPort));
    EXPECT_EQ(readUntil(&sixth, 29), "Too Many Remote Connections\r\n");
    ASSERT_TRUE(waitUntil([&] { return session.SrvSocket()->ClientCount() == 5; }));
    EXPECT_EQ(recorder.messageTexts(),
              std::vector<std::string>{"TCP/Server Client Connection Refused, Too Many"});
    // The refusal leaves the entry of client 0 alone: no state change, its partial line still pending.
    EXPECT_TRUE(recorder.states.empty());
    EXPECT_TRUE(recorder.lines.empty());
    EXPECT_EQ(session.GetChanInfo(0).LineLen, 7);
    EXPECT_EQ(session.GetChanInfo(0).LogState, logstateOK);
    EXPECT_TRUE(session.SendLine("still five"));
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(readUntil(clients[static_cast<std::size_t>(index)].get(), 12), "still five\r\n") << index;
    }
}

INSTANTIATE_TEST_SUITE_P(Loopback, TcpServerClients,
                         ::testing::Values(QHostAddress::LocalHost, QHostAddress::LocalHostIPv6));

} // namespace
