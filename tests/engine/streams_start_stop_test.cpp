/*
 * Drives the engine's start and stop of all data streams from the main form: nothing configured,
 * every channel bad, unknown protocols, channels that fail to start, counters saved and continued
 * across a restart, a password sealed by the stop's save, and counts past 2^31 in every report.
 * Loopback peers from streams_peers.h stand in as UDP receivers and TCP servers. Time moves by the
 * fixture's Advance and RunTicks, and the tests wait with waitUntil. ButtonsOf captures the four
 * buttons' enabled states in one comparable value. MessagesFrom cuts the log from a marker onward,
 * across every channel.
 */
#include "ipstream/ip_strm_log.h"
#include "platform/locale_formats.h"
#include "settings/ini_file.h"
#include "settings/secret_setting.h"
#include "streams_fixture.h"
#include "streams_peers.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTreeView>
#include <algorithm>

namespace {

// The template gives "L" followed by the serial number, as in the "L11" the restart test expects.
const std::vector<std::vector<std::string>> SerialLineType = {{"Serial", "Simple Text", "L\\#0", "False"}};

// Fields follow ButtonsOf's order. The defaulted == lets EXPECT_EQ compare all four at once.
struct TButtons
{
    bool start, settings, stop, status;
    bool operator==(const TButtons&) const = default;
};

TButtons ButtonsOf(const TFormMain& form)
{
    return {form.doStart->isEnabled(), form.doSetings->isEnabled(), form.doStop->isEnabled(),
            form.doStatus->isEnabled()};
}

// The messages logged from the first one that contains `from` on.
std::vector<std::string> MessagesFrom(const TRecordingForm& form, const std::string& from)
{
    // Once the first match is kept, messages is non-empty, so every later message is kept whatever
    // it says. No match gives an empty list.
    std::vector<std::string> messages;
    for (const auto& logged : form.Logged) {
        if (!messages.empty() || logged.message.find(from) != std::string::npos) {
            messages.push_back(logged.message);
        }
    }
    return messages;
}

TEST_F(StreamsTest, NoChannelConfiguredStartsNothing)
{
    // No channel rows at all. StartAllStreams is called directly rather than through the button.
    WriteSettings("", SerialLineType, {});
    Open();
    form->StartAllStreams();
    EXPECT_EQ(form->Count("No Data Streams Configured"), 1);
    EXPECT_EQ(form->Count("Starting All Data Streams"), 0);
    EXPECT_EQ(form->TrayIcon->toolTip(), "Pylfex5 - Stopped");
    EXPECT_EQ(ButtonsOf(*form), (TButtons{false, true, false, false}));
    EXPECT_FALSE(form->StreamsRunning);
}

TEST_F(StreamsTest, EveryChannelBadLeavesStopToCloseUp)
{
    // One row names a line type that does not exist, the other a protocol paired with a line type
    // the test expects to be rejected.
    WriteSettings("", SerialLineType,
                  {TNetworkRow("First", "UDP Client", "Missing"), TNetworkRow("Second", "Telnet", "Serial")});
    Open();
    form->doStart->click();
    EXPECT_EQ(form->Count("Bad Config"), 2);
    EXPECT_EQ(form->Count("Number of Data Streams Started: 0"), 1);
    EXPECT_FALSE(form->StreamsRunning);
    // With nothing started, all four buttons stay enabled, so Stop can still close up.
    EXPECT_EQ(ButtonsOf(*form), (TButtons{true, true, true, true}));

    form->doStop->click();
    const std::vector<std::string> stop = MessagesFrom(*form, "Stopping All Data Streams");
    ASSERT_EQ(stop.size(), 2u) << "no report line between";
    EXPECT_TRUE(stop[1].starts_with("Stopped after ")) << stop[1];
    EXPECT_TRUE(stop[1].ends_with(", Maximum Streams 0, Total Lines Sent 0")) << stop[1];
    EXPECT_EQ(ButtonsOf(*form), (TButtons{true, true, false, false}));
}

// Rows whose protocol matches none keep one client whatever their Clients cell says, so the stop
// walks only clients that exist and ends by saving every counter.
TEST_F(StreamsTest, UnknownProtocolWithManyClientsStopsAndSavesTheCounters)
{
    // One working UDP channel, then four bad rows: protocols "" and "Telnet", each with 2 and 2000
    // clients. They become channels 2 to 5, named "Bad 2", "Bad 2000", "Bad Telnet2" and "Bad
    // Telnet2000".
    TUdpReceiver receiver;
    TNetworkRow udp("Udp", "UDP Client", "Serial");
    udp.RemotePort = receiver.Port();
    std::vector<TNetworkRow> rows = {udp};
    for (const char* protocol : {"", "Telnet"}) {
        for (const char* clients : {"2", "2000"}) {
            TNetworkRow bad(std::string("Bad ") + protocol + clients, protocol, "Serial");
            bad.Clients = clients;
            rows.push_back(bad);
        }
    }
    WriteSettings("", SerialLineType, rows);
    Open();
    form->doStart->click();
    for (std::int32_t i = 2; i <= 5; ++i) {
        const TChannelInfo& bad = form->Tables.ChannelInfos[static_cast<std::size_t>(i)];
        EXPECT_EQ(bad.ChanType, ctNone);
        // Clients holds one entry more than TotClients, as the clients are reached from index 1.
        EXPECT_EQ(bad.Clients.size(), static_cast<std::size_t>(bad.TotClients) + 1) << bad.ChanName;
    }
    EXPECT_EQ(form->Count("Bad Config"), 4);
    ASSERT_TRUE(waitUntil([&] { return receiver.Datagrams.size() == 1; }));

    form->doStop->click();
    EXPECT_EQ(form->Count("Stopped after "), 1);
    const TIniFile ini(form->IniFileName);
    // One datagram sent leaves the next serial at 2. Each bad channel still has its session
    // counter saved.
    EXPECT_EQ(ini.ReadInteger("NET1", "NextSerial", 0), 2);
    for (const char* id : {"NET2", "NET3", "NET4", "NET5"}) {
        EXPECT_EQ(ini.ReadInteger(id, "NextSessionId", 0), 1) << id;
    }
}

// A channel that cannot start says which it is and why, with the value at fault, and is not counted: a
// remote port beyond 65535 (no client of it is set up, so none fails later), a listen port beyond it and
// one another socket holds.
TEST_F(StreamsTest, ChannelsThatCannotStartAreNamedAndNotCounted)
{
    // occupier holds a loopback port, so "Busy" finds it taken. Channels are numbered 1 to 5 in
    // row order.
    TUdpReceiver receiver;
    QTcpServer occupier;
    ASSERT_TRUE(occupier.listen(QHostAddress::LocalHost, 0));
    const std::string taken = std::to_string(occupier.serverPort());
    TNetworkRow good("Good", "UDP Client", "Serial");
    good.RemotePort = receiver.Port();
    TNetworkRow farUdp("Far UDP", "UDP Client", "Serial");
    farUdp.RemotePort = "70000";
    TNetworkRow farTcp("Far TCP", "Multi TCP Client", "Serial");
    farTcp.RemotePort = "70000";
    farTcp.Clients = "3";
    TNetworkRow wide("Wide", "TCP Server", "Serial");
    wide.LocalIp = "127.0.0.1";
    wide.LocalPort = "99999";
    TNetworkRow busy("Busy", "TCP Server", "Serial");
    busy.LocalIp = "127.0.0.1";
    busy.LocalPort = taken;
    WriteSettings("", SerialLineType, {good, farUdp, farTcp, wide, busy});
    Open();
    form->doStart->click();
    EXPECT_EQ(form->Count("Number of Data Streams Started: 1"), 1);
    // Counts log lines that match one channel number and one exact message.
    const auto logged = [this](std::int32_t channel, const std::string& message) {
        return std::count_if(form->Logged.begin(), form->Logged.end(),
                             [&](const TRecordingForm::TLogged& line) {
                                 return line.channel == channel && line.message == message;
                             });
    };
    EXPECT_EQ(logged(2, "Error Starting - Range check error, Remote Port 70000"), 1);
    EXPECT_EQ(logged(3, "Error Starting - Range check error, Remote Port 70000"), 1);
    EXPECT_EQ(logged(4, "Host #0 Invalid Listen Port: 99999"), 1);
    EXPECT_EQ(
        logged(5, "Host #0 Failed to Listen on 127.0.0.1:" + taken + " - Address already in use (#10048)"),
        1);
    EXPECT_EQ(form->Count("None "), 0);

    // Later ticks must not retry the far TCP clients, so the range errors stay at the two of the
    // start.
    Advance(2000);
    ASSERT_TRUE(waitUntil([&] { return !receiver.Datagrams.empty(); }));
    RunTicks(3);
    EXPECT_EQ(form->Count("Range check error"), 2) << "no TCP client of the channel tries later";
}

TEST_F(StreamsTest, StopSavesTheCountersAndTheNextStartContinuesThem)
{
    TUdpReceiver receiver;
    TNetworkRow udp("Udp", "UDP Client", "Serial");
    udp.RemotePort = receiver.Port();
    // Five lines a tick: five at the start and five more after Advance(1000).
    udp.OftenBy = "5";
    WriteSettings("", SerialLineType, {udp});
    Open();
    form->doStart->click();
    EXPECT_EQ(ButtonsOf(*form), (TButtons{false, false, true, true}));
    EXPECT_EQ(form->TrayIcon->toolTip(), "Pylfex5 - Started");
    ASSERT_TRUE(waitUntil([&] { return receiver.Datagrams.size() == 5; }));
    Advance(1000);
    ASSERT_TRUE(waitUntil([&] { return receiver.Datagrams.size() == 10; }));

    form->doStop->click();
    EXPECT_FALSE(form->StreamsRunning);
    EXPECT_EQ(ButtonsOf(*form), (TButtons{true, true, false, false}));
    EXPECT_EQ(form->TrayIcon->toolTip(), "Pylfex5 - Stopped");
    EXPECT_TRUE(form->LabelLines->text().endsWith(", Maximum Streams 1, Total Lines Sent 10"))
        << form->LabelLines->text().toStdString();
    const TChannelInfo& channel = form->Tables.ChannelInfos[1];
    EXPECT_EQ(channel.ChanType, ctNone);
    EXPECT_EQ(channel.Clients[1].IpLog, nullptr);
    const TIniFile ini(form->IniFileName);
    // Ten datagrams sent leave NextSerial at 11. One session ended leaves NextSessionId at 2.
    EXPECT_EQ(ini.ReadInteger("NET1", "NextSerial", 0), 11);
    EXPECT_EQ(ini.ReadInteger("NET1", "NextSessionId", 0), 2);

    // The restart continues from the saved counters: datagrams 11 to 15 carry L11 to L15, and this
    // is session 3.
    form->doStart->click();
    ASSERT_TRUE(waitUntil([&] { return receiver.Datagrams.size() == 15; }));
    EXPECT_EQ(receiver.Datagrams[10], "L11");
    EXPECT_EQ(receiver.Datagrams[14], "L15");
    EXPECT_EQ(form->Tables.ChannelInfos[1].NextSessionNr, 3);
}

// A password typed into the file in the clear is sealed by the engine's own save at the stop, as by the
// settings window's. One that cannot be sealed stays as typed, says why, and costs the counters nothing.
TEST_F(StreamsTest, TheStopsSaveSealsAPasswordTypedInTheClear)
{
    TUdpReceiver receiver;
    TNetworkRow udp("Udp", "UDP Client", "Serial");
    udp.RemotePort = receiver.Port();
    const QString keyName = dir.filePath("data/pylfex5.ini.key");
    // Two passes, each with a fresh form: first with no key file, then with a key file readable by
    // others (mode 0604), which must be refused.
    for (const bool keyRefused : {false, true}) {
        SCOPED_TRACE(keyRefused);
        form.reset();
        receiver.Datagrams.clear();
        QFile::remove(keyName);
        if (keyRefused) {
            WriteFile("data/pylfex5.ini.key", std::string(32, 'k'));
            ASSERT_TRUE(
                QFile::setPermissions(keyName, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        }
        WriteSettings("NetworkSslPassword_Text=S3cret-pw\r\n", SerialLineType, {udp});
        Open();
        form->doStart->click();
        ASSERT_TRUE(waitUntil([&] { return receiver.Datagrams.size() == 1; }));
        form->doStop->click();

        const TIniFile ini(form->IniFileName);
        EXPECT_EQ(ini.ReadInteger("NET1", "NextSerial", 0), 2);
        const std::string stored = ini.ReadString("FormMain", "NetworkSslPassword_Text", "");
        QFile file(QString::fromStdString(form->IniFileName));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The plain password may remain in the file only when the key was refused.
        EXPECT_EQ(file.readAll().contains("S3cret-pw"), keyRefused);
        if (keyRefused) {
            EXPECT_EQ(stored, "S3cret-pw");
            EXPECT_EQ(form->Count("Private Key Password Not Sealed - Key File " + keyName.toStdString() +
                                  " is Open to Other Users (Mode 0604)"),
                      1);
            continue;
        }
        EXPECT_TRUE(IsSealedSetting(stored)) << stored;
        std::string plain;
        std::string errText;
        // The sealed value must open back to the typed password using the settings file's key.
        EXPECT_TRUE(OpenSecretSetting(form->IniFileName, stored, plain, errText)) << errText;
        EXPECT_EQ(plain, "S3cret-pw");
    }
}

// Counts of lines and sessions run on past 2^31, seeded close to it (a channel gets there in five hours),
// in every place that shows them: the status and hourly reports, the progress rows, the label, and the
// stop's report and closing line.
TEST_F(StreamsTest, StatusReportsEveryRunningChannelWithCountsPast2To31)
{
    // Installs default format settings for the test's duration, matching the comma thousands
    // separators expected below. saved is initialized before the constructor body runs, so it
    // holds the previous settings, which the destructor puts back.
    const struct TCommaSeparator
    {
        TCommaSeparator() { SetFormatSettings(TFormatSettings()); }
        ~TCommaSeparator() { SetFormatSettings(saved); }
        TFormatSettings saved = FormatSettings();
    } commaSeparator;
    TUdpReceiver receiver;
    TTcpPeerServer server;
    TNetworkRow udp("Udp", "UDP Client", "Serial");
    udp.RemotePort = receiver.Port();
    udp.OftenBy = "5";
    TNetworkRow tcp("Pair", "TCP Client", "Serial");
    tcp.RemotePort = server.Port();
    tcp.Clients = "2";
    // The UDP channel's serials start at 1234567, so its first five lines run to 1,234,571.
    WriteSettings("", SerialLineType, {udp, tcp}, {}, "[NET1]\r\nNextSerial=1234567\r\n");
    Open();
    form->doStart->click();
    TChannelInfo& udpChannel = form->Tables.ChannelInfos[1];
    TChannelInfo& pair = form->Tables.ChannelInfos[2];
    const std::int64_t largest32 = 2147483647;
    // Seeded after the start's five lines: 2147483645 plus the tick's five gives 2,147,483,650.
    udpChannel.TotLines = udpChannel.Clients[1].CliTotLines = largest32 - 2;
    pair.TotLines = pair.Clients[1].CliTotLines = largest32;
    pair.TotSessions = largest32;
    Advance(1000);
    ASSERT_TRUE(waitUntil([&] { return pair.Clients[1].CliTotLines == largest32 + 1; }));
    // A further 50 ms lets the second client of the pair send its first line.
    Advance(50);
    ASSERT_TRUE(waitUntil([&] { return pair.Clients[2].CliTotLines == 1; }));
    RunTicks(1);

    const QAbstractItemModel* rows = form->ListProgress->model();
    EXPECT_EQ(rows->index(0, 2).data().toString().toStdString(), "2,147,483,650");
    EXPECT_EQ(rows->index(1, 2).data().toString().toStdString(), "2,147,483,649");
    // 2,147,483,650 + 2,147,483,649 = 4,294,967,299.
    EXPECT_TRUE(form->LabelLines->text().endsWith("\nTotal Lines 4,294,967,299"))
        << form->LabelLines->text().toStdString();
    form->doStatus->click();
    std::vector<std::string> expected = {
        "Current Status",
        "Lines Sent 2,147,483,650, Last Serial Number 1,234,571",
        "Client 1, State OK, Lines Sent 2,147,483,648, Last Serial Number 1",
        "Client 2, State OK, Lines Sent 1, Last Serial Number 2",
        "Maximum Clients 2 Total Sessions 2,147,483,649, Total Lines 2,147,483,649",
    };
    EXPECT_EQ(MessagesFrom(*form, "Current Status"), expected);

    // The hourly report comes before the lines of its tick.
    Advance(60 * 60 * 1000);
    ASSERT_TRUE(WaitLogged("Hourly Report"));
    std::vector<std::string> hourly = MessagesFrom(*form, "Hourly Report");
    // Only the report's own five lines are compared, since the tick's lines follow them.
    hourly.resize(5);
    expected[0] = "Hourly Report";
    EXPECT_EQ(hourly, expected);

    // The stop reports the states the clients ran in, though they have stopped when it writes, with the
    // lines of the hourly report's tick.
    form->doStop->click();
    std::vector<std::string> stop;
    const auto stopping = std::find_if(form->Logged.begin(), form->Logged.end(), [](const auto& logged) {
        return logged.message == "Stopping All Data Streams";
    });
    // Channel 0's general messages are dropped, leaving the per-channel report.
    for (auto logged = stopping; logged != form->Logged.end(); ++logged) {
        if (logged->channel != 0) {
            stop.push_back(logged->message);
        }
    }
    // The hourly tick added five UDP lines, giving 650 + 5 = 2,147,483,655 with serials to
    // 1,234,576, and one line per pair client, giving 649 + 2 = 2,147,483,651.
    EXPECT_EQ(stop, (std::vector<std::string>{
                        "Lines Sent 2,147,483,655, Last Serial Number 1,234,576",
                        "Client 1, State OK, Lines Sent 2,147,483,649, Last Serial Number 3",
                        "Client 2, State OK, Lines Sent 2, Last Serial Number 4",
                        "Maximum Clients 2 Total Sessions 2,147,483,649, Total Lines 2,147,483,651",
                    }));
    // 2,147,483,655 + 2,147,483,651 = 4,294,967,306.
    EXPECT_TRUE(form->Logged.back().message.ends_with(", Total Lines Sent 4,294,967,306"))
        << form->Logged.back().message;
}

} // namespace
