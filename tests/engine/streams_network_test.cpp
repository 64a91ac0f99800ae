/*
 * Runs UDP and TCP channels end to end against local peers, timed with the fixture's trigger
 * clock, and checks what arrives, the serial numbers, the progress list and the logged totals. The
 * cases cover datagram bursts each second, staggered multi-client TCP sessions with a line limit
 * and a restart gap, a TCP server, a channel whose line building throws, counted lines lost to a
 * reset or to closes that time out during the stop, and lines too long to send. Channel rows are
 * numbered from 1 in the order they are given to WriteSettings.
 */
#include "helpers/general.h"
#include "ipstream/ip_strm_log.h"
#include "streams_fixture.h"
#include "streams_peers.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The text yields L followed by the serial number, e.g. L1 and then L2, as the checks below
// expect.
const std::vector<std::vector<std::string>> SerialLineType = {{"Serial", "Simple Text", "L\\#0", "False"}};

TEST_F(StreamsTest, UdpClientSendsOftenByDatagramsEachSecond)
{
    TUdpReceiver receiver;
    TNetworkRow udp("Udp", "UDP Client", "Serial");
    udp.RemotePort = receiver.Port();
    // OftenBy 5 sends five lines each time the channel's one-second trigger fires.
    udp.OftenBy = "5";
    // AutoStart_Checked makes Open start the streams itself, so no Start click is needed.
    WriteSettings("AutoStart_Checked=True\r\n", SerialLineType, {udp});
    Open();
    ASSERT_TRUE(form->StreamsRunning) << "the automatic start";
    EXPECT_EQ(form->Count("Number of Data Streams Started: 1"), 1);
    EXPECT_EQ(form->Count("Connected Client "), 0) << "not for a channel of one client";

    // The first five datagrams go at start without the clock moving, and five more ticks must add
    // none.
    ASSERT_TRUE(waitUntil([&] { return receiver.Datagrams.size() >= 5; }));
    RunTicks(5);
    EXPECT_EQ(receiver.Datagrams.size(), 5u) << "nothing more until the second has passed";
    // 999 ms is still short of the next send time; the 1000th millisecond releases the second
    // burst.
    Advance(999);
    RunTicks(3);
    EXPECT_EQ(receiver.Datagrams.size(), 5u);
    Advance(1);
    ASSERT_TRUE(waitUntil([&] { return receiver.Datagrams.size() >= 10; }));
    Advance(1000);
    ASSERT_TRUE(waitUntil([&] { return receiver.Datagrams.size() >= 15; }));
    RunTicks(3);

    // Serial numbers run on without a gap, and nothing is appended to a datagram.
    ASSERT_EQ(receiver.Datagrams.size(), 15u);
    for (std::size_t n = 0; n < receiver.Datagrams.size(); ++n) {
        EXPECT_EQ(receiver.Datagrams[n], "L" + std::to_string(n + 1));
    }
    // In row 0 of the progress list, column 1 shows the channel's session count, column 2 its
    // lines and column 3 the last line sent.
    const QAbstractItemModel* rows = form->ListProgress->model();
    EXPECT_EQ(rows->index(0, 1).data().toString().toStdString(), "1");
    EXPECT_EQ(rows->index(0, 2).data().toString().toStdString(), "15");
    EXPECT_EQ(rows->index(0, 3).data().toString().toStdString(), "L15");
    EXPECT_TRUE(form->LabelLines->text().contains("Current Streams 1, Maximum Streams 1\nTotal Lines 15"))
        << form->LabelLines->text().toStdString();
}

TEST_F(StreamsTest, TcpClientsStartStaggeredAndRestartAfterTheirSessionLimit)
{
    TTcpPeerServer server;
    TNetworkRow row("Lab", "Multi TCP Client", "Serial");
    row.RemotePort = server.Port();
    // Ten clients each send four lines a second and end their session at 10 lines.
    row.Clients = "10";
    row.LinesPerSession = "10";
    row.OftenBy = "4";
    // Each session opens with this device-id line, which is expected to begin with DEV NET1-.
    row.DeviceId = "DEV \\?\\n";
    // The restart gap is bounded by 1 and 2 seconds, and the log below shows a delay of 1 second.
    WriteSettings("NetworkGapMin_Value=1\r\nNetworkGapMax_Value=2\r\n", SerialLineType, {row});
    Open();
    // Start times are taken relative to this clock value, which moves only through Advance.
    const std::int64_t start = clock;
    form->doStart->click();
    ASSERT_TRUE(form->StreamsRunning);
    TChannelInfo& lab = form->Tables.ChannelInfos[1];
    for (std::int32_t c = 1; c <= 10; ++c) {
        // Starts are staggered by 50 ms after a one-second delay: client 1 at start + 1000 and
        // client 10 at start + 1450.
        EXPECT_EQ(lab.Clients[c].RestartTrg, start + 1000 + 50 * (c - 1)) << c;
    }

    // Each session starts at the first tick at which its trigger is due.
    Advance(1000);
    // At start + 1000 only client 1 is due; client 2's trigger at start + 1050 still waits.
    ASSERT_TRUE(waitUntil([&] { return server.Connections.size() == 1; }));
    EXPECT_EQ(lab.Clients[2].RestartTrg, start + 1050);
    // At start + 1100 clients 2 and 3 come due, giving three connections, while client 4 waits for
    // start + 1150.
    Advance(100);
    ASSERT_TRUE(waitUntil([&] { return server.Connections.size() == 3; }));
    EXPECT_EQ(lab.Clients[4].RestartTrg, start + 1150);
    // Start + 1450 reaches the last client's trigger, so all ten connect.
    Advance(350);
    ASSERT_TRUE(waitUntil([&] { return server.Connections.size() == 10 && lab.TotSessions == 10; }));
    RunTicks(1);
    // Column 1 now counts the ten sessions.
    EXPECT_EQ(form->ListProgress->model()->index(0, 1).data().toString().toStdString(), "10");

    // Device-id line and four lines at connection, four at the next second, and the first line of the
    // third ends the session: the rest of that second is dropped.
    ASSERT_TRUE(waitUntil([&] { return lab.TotLines == 50; }));
    // Two more seconds add four lines per client and then the tenth line, which hits the session
    // limit: 50 + 40 + 10 = 100.
    Advance(1000);
    Advance(1000);
    // Each client logs its restart once, ten in all.
    ASSERT_TRUE(WaitLogged("Restarting After Sending", 10));
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(server.Connections.begin(), server.Connections.end(),
                           [](const TPeerConnection& connection) { return connection.Closed; });
    }));
    EXPECT_EQ(lab.TotLines, 100);
    std::set<std::string> serials;
    for (std::size_t n = 0; n < server.Connections.size(); ++n) {
        const std::vector<std::string> lines = TTcpPeerServer::Lines(server.Connections[n]);
        // Each connection carries exactly the ten lines of its session: the device-id line and
        // nine numbered lines.
        ASSERT_EQ(lines.size(), 10u) << n;
        EXPECT_EQ(lines[0].substr(0, 9), "DEV NET1-");
        // The serials of every connection's nine numbered lines are pooled, so 10 × 9 = 90
        // distinct values means no serial repeats.
        serials.insert(lines.begin() + 1, lines.end());
    }
    EXPECT_EQ(serials.size(), 90u) << "every line has its own serial number";
    // With the gap bounds of 1 and 2 seconds, client 3's restart is expected with a delay of 1
    // second.
    EXPECT_EQ(form->Count("Client 3, Restarting After Sending 10 Lines, with delay of 1 seconds"), 1);

    // The gap passes and every client connects again, beginning with its device-id line.
    Advance(999);
    // 999 ms into the one-second gap, no client has connected again.
    RunTicks(3);
    EXPECT_EQ(server.Connections.size(), 10u);
    // The last millisecond of the gap brings ten new connections, one per client.
    Advance(1);
    ASSERT_TRUE(waitUntil([&] {
        return server.Connections.size() == 20 &&
               std::all_of(server.Connections.begin() + 10, server.Connections.end(),
                           [](const TPeerConnection& connection) {
                               return !TTcpPeerServer::Lines(connection).empty();
                           });
    }));
    for (std::size_t n = 10; n < 20; ++n) {
        EXPECT_EQ(TTcpPeerServer::Lines(server.Connections[n]).front().substr(0, 9), "DEV NET1-");
    }
    // Ten sessions per round over two rounds.
    EXPECT_EQ(lab.TotSessions, 20);
    // Connections are logged until a client's first one, unless every connection is to be logged.
    EXPECT_EQ(form->Count("Connected Client 1, Session 1, Maximum Lines 10: L\\#0"), 1);
    // Twenty sessions give only ten connection messages, one for each client's first.
    EXPECT_EQ(form->Count("Connected Client "), 10);
}

TEST_F(StreamsTest, TcpServerSendsEveryLineToItsClient)
{
    // A free loopback port lets the channel's server bind without clashing.
    const std::string port = std::to_string(FreeLoopbackPort());
    TNetworkRow row("Server", "TCP Server", "Serial");
    row.LocalIp = "127.0.0.1";
    row.LocalPort = port;
    // A server has no remote address.
    row.RemoteIp = "";
    row.OftenBy = "2";
    WriteSettings("", SerialLineType, {row});
    Open();
    form->doStart->click();
    ASSERT_TRUE(form->StreamsRunning);
    TChannelInfo& channel = form->Tables.ChannelInfos[1];
    EXPECT_EQ(channel.Clients[1].RestartTrg, TriggerDisabled) << "started at once";

    QTcpSocket client;
    std::string received;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll().toStdString(); });
    client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(std::stoi(port)));
    // Connecting alone brings two lines, before the clock moves.
    ASSERT_TRUE(waitUntil([&] { return received == "L1\r\nL2\r\n"; })) << received;
    Advance(1000);
    // 16 bytes are four lines of four bytes each, L1 CR LF up to L4 CR LF, since the next second
    // adds two lines.
    ASSERT_TRUE(waitUntil([&] { return received.size() >= 16; }));
    EXPECT_EQ(received, "L1\r\nL2\r\nL3\r\nL4\r\n");
    // The session records the local port it is bound to.
    EXPECT_EQ(channel.Clients[1].SessLocalPort, port);
}

// The per-client guard of the timer loop: a channel whose line building fails stands before a good one.
TEST_F(StreamsTest, FailingClientIsLoggedWithItsChannelAndTheChannelsAfterItSend)
{
    // 2000 bytes of data for the binary-block data type that the bad channel uses.
    WriteFile("data/blocks.bin", std::string(2000, 'b'));
    TUdpReceiver badReceiver;
    TUdpReceiver goodReceiver;
    TNetworkRow bad("Bad", "UDP Client", "Blocks");
    bad.RemotePort = badReceiver.Port();
    TNetworkRow good("Good", "UDP Client", "Serial");
    good.RemotePort = goodReceiver.Port();
    WriteSettings("",
                  {{"Blocks", "Binary File - Repeat", Path("data/blocks.bin"), "False"}, SerialLineType[0]},
                  {bad, good});
    Open();
    // Only channel 1's progress call throws; the blanks and CR LF around its text are expected to
    // be trimmed in the log.
    form->OnLineProgress = [](std::int32_t channel) {
        if (channel == 1) {
            throw std::runtime_error("  block progress failed \r\n");
        }
    };
    // The hook is set before Start, so the bad channel's first send time already fails.
    form->doStart->click();
    ASSERT_TRUE(form->StreamsRunning);
    ASSERT_TRUE(waitUntil([&] { return goodReceiver.Datagrams.size() >= 1; }));
    // The good channel sends one datagram per second, so each advance must add one, up to four.
    for (std::size_t second = 2; second <= 4; ++second) {
        Advance(1000);
        ASSERT_TRUE(waitUntil([&] { return goodReceiver.Datagrams.size() >= second; })) << second;
    }
    const int ticksBefore = ticks;
    // The timer keeps ticking after the failures, and the streams stay running.
    EXPECT_TRUE(RunTicks(3)) << "the timer ticks on";
    EXPECT_GE(ticks, ticksBefore + 3);
    EXPECT_TRUE(form->StreamsRunning);

    EXPECT_EQ(goodReceiver.Datagrams, (std::vector<std::string>{"L1", "L2", "L3", "L4"}));
    // The bad channel never sends, because its line building fails every time.
    EXPECT_TRUE(badReceiver.Datagrams.empty());
    // One failure per send time of the bad channel, logged with its prefix; none without a channel.
    const auto failures = std::count_if(form->Logged.begin(), form->Logged.end(), [](const auto& logged) {
        return logged.channel == 1 && logged.message == "General Exception - block progress failed";
    });
    // Four send times of the bad channel, one at start and one after each of three advances, give
    // four failures.
    EXPECT_EQ(failures, 4);
    EXPECT_EQ(form->Count("General Exception - "), 4);
    // The info log view is expected to put the channel name before each failure.
    ASSERT_TRUE(waitUntil([this] {
        return form->InfoLog->toPlainText().count("Bad: General Exception - block progress failed") == 4;
    })) << form->InfoLog->toPlainText().toStdString();
    // The good channel's count is unaffected by its failing neighbour.
    EXPECT_EQ(form->Tables.ChannelInfos[2].TotLines, 4);
}

// With the connection log option off, a client's messages stop after its connection; the counted lines
// that its connection drops are still told, and the stop report gives the channel's total.
TEST_F(StreamsTest, CountedLinesADroppedConnectionNeverSentAreAlwaysLoggedAndReported)
{
    const std::string port = std::to_string(FreeLoopbackPort());
    TNetworkRow row("Server", "TCP Server", "Big");
    row.LocalIp = "127.0.0.1";
    row.LocalPort = port;
    row.RemoteIp = "";
    // 59 lines a second, each over 2000 bytes, fill a stalled connection quickly.
    row.OftenBy = "59";
    // Each line is 2000 x characters followed by the serial number.
    WriteSettings("", {{"Big", "Simple Text", std::string(2000, 'x') + "\\#0", "False"}}, {row});
    Open();
    form->doStart->click();
    ASSERT_TRUE(form->StreamsRunning);

    // A client that reads nothing, with a small window.
    const int reader = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Asks for a 4096-byte receive buffer, so that little of the server's data fits before its
    // sends back up.
    const int small = 4096;
    ::setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    // Nothing ever reads from this socket.
    ASSERT_EQ(::connect(reader, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    TChannelInfo& channel = form->Tables.ChannelInfos[1];
    // With the connection log option off, the client's logging is suspended once it connects;
    // lines must also have been counted.
    ASSERT_TRUE(waitUntil([&] { return channel.Clients[1].LogSuspended && channel.TotLines > 0; }));
    std::int64_t before = -1;
    // Advances a second at a time until a second passes with no new lines counted, at most 60
    // times.
    for (int second = 0; second < 60 && channel.TotLines != before; ++second) {
        before = channel.TotLines;
        Advance(1000);
    }
    // The reader's own port is the address the server names as the one the lines were counted to.
    sockaddr_in readerAddress{};
    socklen_t length = sizeof readerAddress;
    ::getsockname(reader, reinterpret_cast<sockaddr*>(&readerAddress), &length);
    // Linger on with a zero timeout makes close reset the connection, so the server sees a reset
    // peer rather than an orderly end.
    const linger now{1, 0};
    ::setsockopt(reader, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(reader);
    // The drop is told even though this client's logging is suspended.
    ASSERT_TRUE(WaitLogged("Server Not Delivered - "));
    const auto told = std::find_if(form->Logged.begin(), form->Logged.end(), [](const auto& logged) {
        return logged.message.rfind("Server Not Delivered - ", 0) == 0;
    });
    // Channel 0, because the message starts with the session's title.
    EXPECT_EQ(told->channel, 0) << "the message carries the session's title";
    EXPECT_EQ(told->message,
              "Server Not Delivered - " + std::to_string(channel.NotDelivered) +
                  " Lines Counted as Sent to 127.0.0.1:" + std::to_string(ntohs(readerAddress.sin_port)) +
                  " - Connection reset by peer (#10054)");
    // Some lines were counted but not delivered, yet fewer than all the lines counted.
    EXPECT_GT(channel.NotDelivered, 0);
    EXPECT_LT(channel.NotDelivered, channel.TotLines);
    // The not-delivered count as the channel's stop line and the closing line both show it.
    const std::string total = ", Not Delivered " + std::to_string(channel.NotDelivered);
    form->doStop->click();
    const auto closing = std::find_if(form->Logged.begin(), form->Logged.end(), [](const auto& logged) {
        return logged.message.rfind("Stopped after ", 0) == 0;
    });
    ASSERT_NE(closing, form->Logged.end());
    // The closing line ends with the channel totals, grouped by InsertThousands.
    EXPECT_TRUE(closing->message.ends_with(", Total Lines Sent " +
                                           InsertThousands(std::to_string(channel.TotLines)) + total))
        << closing->message;
    EXPECT_EQ(form->Count(total), 2) << "in the channel's line of the stop report and in the closing line";
}

// Peers that hang hold the stop's closes of their connections until the closes' grace runs out: the lines
// those closes drop are told during the stop, and each channel's line of the stop report, written after
// them, counts its own, so that the channels add up to the closing line.
TEST_F(StreamsTest, TheStopReportAndTheClosingLineTotalTheLinesTheStopsOwnClosesDrop)
{
    // Two idle listeners, each of which must have a port before the rows are written.
    const TIdleListener hung;
    const TIdleListener stalled;
    ASSERT_NE(hung.Port(), 0);
    ASSERT_NE(stalled.Port(), 0);
    std::vector<TNetworkRow> rows;
    // One TCP client row per peer, each sending 59 large lines a second.
    for (const auto& [name, peer] : {std::pair{"Hung", &hung}, std::pair{"Stalled", &stalled}}) {
        rows.emplace_back(name, "TCP Client", "Big");
        rows.back().RemotePort = std::to_string(peer->Port());
        rows.back().OftenBy = "59";
    }
    WriteSettings("", {{"Big", "Simple Text", std::string(2000, 'x') + "\\#0", "False"}}, rows);
    Open();
    form->doStart->click();
    // Lines counted over both channels.
    const auto totalLines = [&] {
        return form->Tables.ChannelInfos[1].TotLines + form->Tables.ChannelInfos[2].TotLines;
    };
    // One second per channel, waiting each time until that channel counts lines.
    for (const std::size_t i : {1u, 2u}) {
        Advance(1000); // the clients' starts are staggered
        ASSERT_TRUE(waitUntil([&] { return form->Tables.ChannelInfos[i].TotLines > 0; })) << i;
    }
    std::int64_t before = -1;
    // Keeps advancing until both channels stop counting new lines or 60 seconds pass.
    for (int second = 0; second < 60 && totalLines() != before; ++second) {
        before = totalLines();
        Advance(1000);
    }
    // The stop is expected to tell each channel's dropped lines with Close Timed Out before that
    // channel's report line.
    form->doStop->click();

    std::int64_t reported = 0;
    for (const std::int32_t i : {1, 2}) {
        const TChannelInfo& channel = form->Tables.ChannelInfos[static_cast<std::size_t>(i)];
        const std::string name = channel.ChanName;
        // A channel's drop message starts with its own name.
        const auto told = std::find_if(form->Logged.begin(), form->Logged.end(), [&name](const auto& logged) {
            return logged.message.starts_with(name + " Not Delivered - ");
        });
        ASSERT_NE(told, form->Logged.end()) << name;
        EXPECT_GT(channel.NotDelivered, 0) << name;
        EXPECT_EQ(told->message, name + " Not Delivered - " + std::to_string(channel.NotDelivered) +
                                     " Lines Counted as Sent - Close Timed Out");
        // The stop report line is logged under the channel's number.
        const auto report = std::find_if(form->Logged.begin(), form->Logged.end(), [i](const auto& logged) {
            return logged.channel == i && logged.message.starts_with("Lines Sent ");
        });
        ASSERT_NE(report, form->Logged.end()) << name;
        EXPECT_LT(told, report) << "the stop report follows the closes";
        // Each report line ends with that channel's own not-delivered count.
        EXPECT_TRUE(report->message.ends_with(", Not Delivered " +
                                              InsertThousands(std::to_string(channel.NotDelivered))))
            << report->message;
        // The sum must match the total in the closing line.
        reported += channel.NotDelivered;
    }
    // The closing line is the last line logged.
    const TRecordingForm::TLogged& closing = form->Logged.back();
    EXPECT_TRUE(closing.message.starts_with("Stopped after ")) << closing.message;
    EXPECT_TRUE(closing.message.ends_with(", Total Lines Sent " +
                                          InsertThousands(std::to_string(totalLines())) + ", Not Delivered " +
                                          InsertThousands(std::to_string(reported))))
        << closing.message;
}

// A line longer than a session can ever send (on UDP what a datagram carries, on TCP what stays below the
// send limit) is dropped with its serial number, as a refused line is, and counted nowhere; the channel
// says why, once. A line at the limit goes whole.
TEST_F(StreamsTest, ALineTooLongToSendIsToldOnceAndNotCounted)
{
    // Three peers: a TCP server, an IPv4 UDP receiver and an IPv6 UDP receiver.
    TTcpPeerServer tcpPeer;
    TUdpReceiver udpPeer;
    TUdpReceiver udp6Peer{QHostAddress(QHostAddress::LocalHostIPv6)};
    const struct
    {
        std::string name;
        std::string protocol;
        std::string port;
        bool ipv6;
        // The largest line a session can send: 65535 on TCP; on UDP over IPv4, 65535 less the
        // 20-byte IP header and the 8-byte UDP header gives 65507; over IPv6 only the UDP header
        // counts, giving 65527.
        std::int64_t longest;
    } cases[] = {
        {"Tcp", "TCP Client", tcpPeer.Port(), false, 65535},
        {"Udp", "UDP Client", udpPeer.Port(), false, 65507},
        {"Udp6", "UDP Client", udp6Peer.Port(), true, 65527},
    };
    std::vector<std::vector<std::string>> dataTypes;
    std::vector<TNetworkRow> rows;
    for (const auto& c : cases) {
        // A one-digit serial number; CR LF is added on TCP only.
        const std::int64_t fixedBytes = c.protocol == "TCP Client" ? 3 : 1;
        // Two channels per case: one whose line is exactly longest bytes and one whose line is a
        // byte over.
        for (const std::int64_t over : {0, 1}) {
            const std::string name = c.name + (over == 0 ? "AtLimit" : "TooLong");
            // For TCP at the limit, 65535 − 3 = 65532 x characters plus a one-digit serial plus CR
            // LF make 65535 bytes; the TooLong row adds one x.
            const auto fill = static_cast<std::size_t>(c.longest - fixedBytes + over);
            dataTypes.push_back({name, "Simple Text", std::string(fill, 'x') + "\\#0", "False"});
            rows.emplace_back(name, c.protocol, name);
            rows.back().RemotePort = c.port;
            // IPv6 rows bind to :: and send to ::1.
            if (c.ipv6) {
                rows.back().LocalIp = "::";
                rows.back().Family = "IPv6";
                rows.back().RemoteIp = "::1";
            }
        }
    }
    WriteSettings("", dataTypes, rows);
    Open();
    form->doStart->click();
    ASSERT_TRUE(form->StreamsRunning);
    // A channel has built its first two lines once NextSerialNr reaches 3, and both have one-digit
    // serials.
    const auto builtTwice = [&] {
        for (std::size_t i = 1; i <= rows.size(); ++i) {
            if (form->Tables.ChannelInfos[i].NextSerialNr < 3) {
                return false;
            }
        }
        return true;
    };
    // At most ten seconds; each wait gives the TCP clients time to connect.
    for (int second = 0; second < 10 && !builtTwice(); ++second) {
        Advance(1000);
        waitUntil(builtTwice, 500); // the TCP clients connect meanwhile
    }
    ASSERT_TRUE(builtTwice());

    // Sums the sizes of a container's items, using the given size function.
    const auto bytesOf = [](const auto& items, auto size) {
        std::int64_t bytes = 0;
        for (const auto& item : items) {
            bytes += static_cast<std::int64_t>(size(item));
        }
        return bytes;
    };
    const auto tcpBytes = [&] {
        return bytesOf(tcpPeer.Connections, [](const TPeerConnection& c) { return c.Received.size(); });
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const auto& c = cases[n];
        // Rows went in case order, two per case from index 1, so case n's AtLimit row is channel
        // 2n+1 and its TooLong row is 2n+2; e.g. Udp is 3 and 4.
        const std::size_t atLimit = 2 * n + 1;
        const std::size_t tooLong = 2 * n + 2;
        const TChannelInfo& sent = form->Tables.ChannelInfos[atLimit];
        // Every line the AtLimit channel built was counted as sent.
        EXPECT_EQ(sent.TotLines, sent.NextSerialNr - 1) << c.name << ": every line built went";
        const TUdpReceiver& receiver = c.ipv6 ? udp6Peer : udpPeer;
        const auto arrived = [&] {
            return c.protocol == "TCP Client"
                       ? tcpBytes()
                       : bytesOf(receiver.Datagrams, [](const std::string& d) { return d.size(); });
        };
        // Each sent line is exactly longest bytes, so the bytes received equal the lines times the
        // limit.
        EXPECT_TRUE(waitUntil([&] { return arrived() == sent.TotLines * c.longest; }))
            << c.name << ": " << arrived() << " bytes of " << sent.TotLines << " lines";

        const TChannelInfo& refused = form->Tables.ChannelInfos[tooLong];
        // Refused lines count neither as sent nor as not delivered.
        EXPECT_EQ(refused.TotLines, 0) << c.name;
        EXPECT_EQ(refused.NotDelivered, 0) << c.name;
        // The expected message, with the line size and the limit in grouped digits.
        const std::string told = "Line Too Long to Send - " + IntToGroupedStr(c.longest + 1) +
                                 " Bytes, Limit " + IntToGroupedStr(c.longest);
        // Logged under the refusing channel's number exactly once, although it refused at least
        // two lines.
        EXPECT_EQ(std::count_if(form->Logged.begin(), form->Logged.end(),
                                [&](const auto& logged) {
                                    return logged.channel == static_cast<std::int32_t>(tooLong) &&
                                           logged.message == told;
                                }),
                  1)
            << c.name;
    }
    EXPECT_EQ(form->Count("Line Too Long"), 3) << "only the channels whose lines are too long";
    // In the stop report that follows, each of the three refusing channels shows no lines sent.
    form->doStop->click();
    EXPECT_EQ(form->Count("Lines Sent 0, Last Serial Number "), 3)
        << "the refused lines took their serial numbers, as every refused line does";
}

} // namespace
