/*
 * Exercises a TIpStrmLog session running as a TCP server with up to five clients on a loopback
 * address, once for IPv4 and once for IPv6. Each client is a QTcpSocket owned by the fixture, and
 * connectClient waits until the server's ClientCount matches the number expected. The tests check
 * fan-out of sent lines, per-client lines and numbering, renumbering when a client leaves, refusal
 * of a sixth client, and accounting of lines a reset client never got. FakeTicks replaces the
 * session's tick source so the idle check can be driven across a tick wrap, and the idle timer's
 * OnTimer is called directly instead of waiting for it.
 */
#include "helpers/general.h"
#include "helpers/tick_targets.h"
#include "netpack/net_address.h"
#include "session_recorder.h"
#include "wait_until.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>

namespace {

// The tick count as the test sets it, for the activity of the clients and the idle check.
class FakeTicks
{
public:
    // SetTickSource takes a plain function, so the value lives in a static atomic that the static
    // read returns. Only one instance should exist at a time, and the destructor hands nullptr
    // back to SetTickSource.
    explicit FakeTicks(std::uint32_t start)
    {
        now = start;
        SetTickSource(&read);
    }
    ~FakeTicks() { SetTickSource(nullptr); }
    // Copying is deleted because each copy's destructor would reset the shared tick source.
    FakeTicks(const FakeTicks&) = delete;
    FakeTicks& operator=(const FakeTicks&) = delete;

    void advance(std::uint32_t msecs) { now += msecs; }

private:
    static std::uint32_t read() { return now; }

    static inline std::atomic<std::uint32_t> now{0};
};

// The idle-check timer: the session's only timer with a 5000 ms interval.
TNetTimer* idleTimer(TIpStrmLog& session)
{
    // Picks the idle timer out of the session's direct child timers by its 5000 ms interval, and
    // flags a test failure if more than one timer matches.
    TNetTimer* found = nullptr;
    for (TNetTimer* timer : session.findChildren<TNetTimer*>(Qt::FindDirectChildrenOnly)) {
        if (timer->Interval() == 5000) {
            EXPECT_EQ(found, nullptr) << "one idle timer";
            found = timer;
        }
    }
    return found;
}

class TcpServerClients : public ::testing::TestWithParam<QHostAddress::SpecialAddress>
{
protected:
    // GTEST_SKIP in SetUp keeps the test body from running. The listening port comes from
    // freeTcpPort, which returns text, so it is converted to the number the host entry holds.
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

    // StopStream finishes asynchronously (AllStopped stays false right after it, as the first test
    // shows), so the restart waits for AllStopped before it applies the new timeout.
    void restartWithIdleTimeout(int srvTimeoutSecs)
    {
        session.StopStream();
        ASSERT_TRUE(waitUntil([&] { return session.AllStopped(); }));
        session.SrvTimeoutSecs = srvTimeoutSecs;
        ASSERT_TRUE(session.StartStream()) << session.LastErrMsg();
    }

    // Waits until the server holds the number of clients given.
    QTcpSocket* connectClient(int expectedClients)
    {
        // The fixture keeps ownership of every client, so a pointer returned from here stays valid
        // until the test ends. The wait result is ignored, and callers check the count themselves
        // when they depend on it.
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

    // The client's address and port as the server names them.
    static std::string endpointOf(const QTcpSocket* client)
    {
        // Uses the client's local side, which is the address and port the server sees as the peer.
        return HostPortText(client->localAddress().toString().toStdString(),
                            std::to_string(client->localPort()));
    }

    // Accumulates reads until at least size bytes have arrived or the wait gives up, and returns
    // whatever came.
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
    // With no clients connected, SendLine returns false but sets no error text and logs nothing
    // beyond the two start messages.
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
    const std::string firstEndpoint = endpointOf(first);
    first->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return session.SrvSocket()->ClientCount() == 1; }));
    EXPECT_TRUE(recorder.hasMessage("TCP/Server Client Disconnected from Address " + firstEndpoint));
    // Tag is the client's number; the remaining client moves down from 1 to 0.
    EXPECT_EQ(session.SrvSocket()->Client(0)->Tag, 0);

    session.StopStream();
    EXPECT_TRUE(recorder.hasMessage("TCP/Server Stopped"));
    // StopStream logs "Stopped" right away, but the session is not all stopped until the clients
    // have closed.
    EXPECT_FALSE(session.AllStopped());
    ASSERT_TRUE(waitUntil([&] { return session.AllStopped(); }));
    ASSERT_TRUE(waitUntil([&] { return second->state() == QAbstractSocket::UnconnectedState; }));
}

// A reader that keeps up beside a client that reads nothing and is then reset: the silent client's lost
// lines are told with its address and port, and none is missing for the channel, since the reader got
// every line.
TEST_P(TcpServerClients, LinesTheReaderGotAreNotMissingWhenTheSilentClientLosesThem)
{
    // Sums the per-channel lines that the not-delivered callback reports. Since the reader
    // received every line, that sum must stay zero even though the silent client lost some.
    std::int64_t undelivered = 0;
    std::vector<std::string> told;
    session.onLogNotDelivered = [&](TIpStrmLog*, int, std::int64_t, std::int64_t channelLines,
                                    const std::string& msg) {
        undelivered += channelLines;
        told.push_back(msg);
    };
    QTcpSocket* reader = connectClient(1);
    QTcpSocket* silent = connectClient(2);
    silent->setReadBufferSize(1); // Qt takes next to nothing for it
    const std::string line(2046, 'l');
    std::size_t received = 0;
    std::size_t taken = 0;
    for (int time = 0; time < 40; ++time) {
        for (int n = 0; n < 59; ++n) {
            // Every line is accepted, because the silent client's full buffer only produces a
            // per-client "Buffer Full" message and does not refuse the line for the session.
            taken += session.SendLine(line) ? 1 : 0;
        }
        session.FlushSends();
        ASSERT_TRUE(waitUntil([&] {
            received += static_cast<std::size_t>(reader->readAll().size());
            return received == taken * 2048;
        }));
    }
    EXPECT_EQ(taken, 40u * 59u);
    const std::string endpoint = endpointOf(silent);
    EXPECT_TRUE(recorder.hasMessage("TCP/Server Buffer Full Sending Data to " + endpoint));
    EXPECT_FALSE(recorder.hasMessage("TCP/Server Buffer Full Sending Data to " + endpointOf(reader)));

    // Zero-second linger before abort makes the silent client reset the connection while the
    // server still holds its unsent lines.
    const linger now{1, 0};
    ::setsockopt(static_cast<int>(silent->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    silent->abort();
    ASSERT_TRUE(waitUntil([&] { return !told.empty(); }));
    EXPECT_TRUE(told[0].starts_with("TCP/Server Not Delivered - ")) << told[0];
    EXPECT_TRUE(
        told[0].ends_with(" Lines Counted as Sent to " + endpoint + " - Connection reset by peer (#10054)"))
        << told[0];
    EXPECT_EQ(undelivered, 0);
}

// Fills all five slots, leaves a partial line pending on client 0, then connects a sixth client.
// The sixth gets the 29-byte refusal text, and the count returns to five.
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
    // "Too Many Remote Connections" is 27 characters plus CR LF, which makes 29.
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

// Partial lines "bee" on client 1 and "dee" on client 3 mark their entries with LineLen 3 before
// client 0 leaves. The entries then show the shift: old 1 becomes 0, old 2 becomes 1, old 3
// becomes 2, and the vacated entry 3 is left Stopping with no pending text.
TEST_P(TcpServerClients, RenumberedClientsTakeTheirEntriesAlong)
{
    for (int count = 1; count <= 4; ++count) {
        connectClient(count);
    }
    ASSERT_EQ(session.SrvSocket()->ClientCount(), 4);
    clients[1]->write("bee");
    clients[3]->write("dee");
    ASSERT_TRUE(waitUntil(
        [&] { return session.GetChanInfo(1).LineLen == 3 && session.GetChanInfo(3).LineLen == 3; }));
    recorder.clear();

    const std::string leaving = endpointOf(clients[0].get());
    clients[0]->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return session.SrvSocket()->ClientCount() == 3; }));
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(session.SrvSocket()->Client(index)->Tag, index);
    }
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text, "TCP/Server Client Disconnected from Address " + leaving);
    EXPECT_EQ(recorder.messages[0].socnr, 0);
    // The one state change is reported under number 0, the leaving client's number at the time it
    // left.
    EXPECT_EQ(recorder.states, (std::vector<std::pair<int, TStrmLogState>>{{0, logstateStopping}}));
    const std::vector<std::pair<TStrmLogState, int>> entries = {
        {logstateOK, 3}, {logstateOK, 0}, {logstateOK, 3}, {logstateStopping, 0}};
    for (int number = 0; number < 4; ++number) {
        const TStrmChanInfo info = session.GetChanInfo(number);
        EXPECT_EQ(std::make_pair(info.LogState, info.LineLen), entries[static_cast<std::size_t>(number)])
            << number;
    }

    // Each client goes on with its own partial line, under its new number.
    clients[1]->write("s\n");
    clients[3]->write("p\n");
    ASSERT_TRUE(waitUntil([&] { return recorder.lines.size() == 2; }));
    // Completing "bee" with "s\n" on the client now numbered 0 gives "bees", and "dee" with "p\n"
    // on the one now numbered 2 gives "deep", so the pending text moved with each client.
    EXPECT_EQ(recorder.lines[0], std::make_pair(0, std::string("bees")));
    EXPECT_EQ(recorder.lines[1], std::make_pair(2, std::string("deep")));

    for (std::size_t index = 1; index < 4; ++index) {
        clients[index]->disconnectFromHost();
    }
    ASSERT_TRUE(waitUntil([&] { return session.SrvSocket()->ClientCount() == 0; }));
    EXPECT_FALSE(session.ReadyToSend()) << "no entry is left ready without its client";
}

TEST_P(TcpServerClients, IdleCheckRunsAboveTenSecondsAndDropsSilentClients)
{
    EXPECT_FALSE(idleTimer(session)->Enabled()) << "off as the engine leaves it";
    // A timeout of 10 seconds still leaves the idle timer off; it is enabled only above ten.
    restartWithIdleTimeout(10);
    EXPECT_FALSE(idleTimer(session)->Enabled());

    // The tick count wraps while the clients are connected.
    FakeTicks ticks(0xFFFFFFFFu - 5000);
    // The fake ticks are installed before the restart so the connect and activity times come from
    // them. The start is 4294962295; after +6000 the tick wraps to 999, and after +5100 it is
    // 6099. The silent client's idle time is therefore 11100 ms across the wrap, above 11 s, while
    // the talking client's is 5100 ms.
    restartWithIdleTimeout(11);
    TNetTimer* timer = idleTimer(session);
    ASSERT_TRUE(timer->Enabled());
    QTcpSocket* silent = connectClient(1);
    QTcpSocket* talking = connectClient(2);
    ticks.advance(6000);
    talking->write("still here\n");
    ASSERT_TRUE(waitUntil([&] { return recorder.lines.size() == 1; }));
    ticks.advance(5100);
    recorder.clear();

    // Calling the handler directly runs one idle check at the current fake tick, without waiting
    // for the timer's interval.
    timer->OnTimer(timer);
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_EQ(recorder.messages[0].text, "TCP/Server Client Idle Timeout After 11 secs");
    EXPECT_EQ(recorder.messages[1].text, "TCP/Server Client Disconnected from Address " + endpointOf(silent));
    // The timeout message carries the dropped client's number, 0, and the talking client then
    // takes number 0.
    EXPECT_EQ(recorder.messages[0].socnr, 0);
    ASSERT_EQ(session.SrvSocket()->ClientCount(), 1);
    EXPECT_EQ(session.SrvSocket()->Client(0)->Tag, 0);
    ASSERT_TRUE(waitUntil([&] { return silent->state() == QAbstractSocket::UnconnectedState; }));

    recorder.clear();
    // A second check drops nothing, since only 5100 ms have passed since the talking client's
    // line.
    timer->OnTimer(timer);
    EXPECT_TRUE(recorder.messages.empty()) << "the talking client was active 5100 ms ago";
    EXPECT_EQ(talking->state(), QAbstractSocket::ConnectedState);
}

INSTANTIATE_TEST_SUITE_P(Loopback, TcpServerClients,
                         ::testing::Values(QHostAddress::LocalHost, QHostAddress::LocalHostIPv6));

} // namespace
