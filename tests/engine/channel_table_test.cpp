/*
 * Drives `LoadChannelTables` over INI files written into a temporary directory. Each file holds
 * the `[FormMain]` tables DataType, Network and ComPort, built with `WriteTableText` or by hand.
 * The tests check the channels that result and every line the loader logs. The fixture writes the
 * file, loads it with a list of serial ports, and collects each logged message with its channel
 * number. Number 0 marks table-level messages. The cases cover row numbering, default ids and
 * names, the clamping of counts, per-channel counter sections, serial ports that are not present,
 * malformed rows, and a load that finds nothing to run.
 */
#include "engine/channel_table.h"
#include "helpers/table_text.h"
#include "settings/ini_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using Row = std::vector<std::string>;
using Logged = std::vector<std::pair<std::int32_t, std::string>>;

// A row whose cells are not closed by the marker.
std::string WithoutMarker(const Row& row)
{
    // Joins the cells with a trailing tab each, like a real row, but ends it with a byte the
    // loader does not take as the closing marker. The loader then reports the row as "No Closing
    // LAST" rather than miscounting its cells.
    std::string text;
    for (const std::string& cell : row) {
        text += cell + '\t';
    }
    text += '\x1e';
    EncodeTableText(text);
    return text;
}

struct NetRow
{
    std::string desc{};
    std::string proto = "UDP Client";
    std::string enabled = "True";
    std::string localIp = "0.0.0.0";
    std::string localPort = "0";
    std::string family = "IPv4";
    std::string ssl = "False";
    std::string remIp = "127.0.0.1";
    std::string remPort = "514";
    std::string clients = "1";
    std::string linesPerSession = "0";
    std::string data = "Text";
    std::string often = "Each Second";
    std::string oftenBy = "1";
    std::string id{};

    // Yields 17 cells, the count the loader reports as "of 17". The two fixed cells "1" and "" sit
    // between the often-by count and the id, so the id is the last cell.
    Row Cells() const
    {
        return {desc,    proto,           enabled, localIp, localPort, family, ssl, remIp, remPort,
                clients, linesPerSession, data,    often,   oftenBy,   "1",    "",  id};
    }
};

// Yields the 8 cells of a ComPort row. "Each Minute" with an often-by of 2 gives an interval of
// 60000 / 2 = 30000 ms, as the serial test expects.
Row ComRow(const std::string& desc, const std::string& port, const std::string& speed,
           const std::string& data = "Text", const std::string& enabled = "True")
{
    return {desc, port, enabled, speed, data, "Each Minute", "2", "1"};
}

class ChannelTableTest : public ::testing::Test
{
protected:
    void WriteIni(const std::string& text) const
    {
        QFile file(dir.filePath("pylfex5.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }

    // Every file gets one data type, "Text", a simple text "line" whose no-CR-LF flag is "False".
    // `more` is appended after the tables, which is where the tests put per-channel sections.
    void WriteTables(const std::vector<Row>& network, const std::vector<Row>& comPorts,
                     const std::string& more = "") const
    {
        WriteIni("[FormMain]\r\nDataType=" + WriteTableText({{"Text", "Simple Text", "line", "False"}}) +
                 "\r\nNetwork=" + WriteTableText(network) + "\r\nComPort=" + WriteTableText(comPorts) +
                 "\r\n" + more);
    }

    // Clears the log first, so each call sees only its own messages. The temporary directory
    // doubles as the program directory handed to the loader.
    bool Load(const TSerialPorts& ports = {})
    {
        const TIniFile ini(dir.filePath("pylfex5.ini").toStdString());
        logged.clear();
        return LoadChannelTables(ini, ports, dir.path().toStdString(), tables,
                                 [this](std::int32_t channel, const std::string& message) {
                                     logged.emplace_back(channel, message);
                                 });
    }

    // Channels are numbered from 1. `ChannelInfos` keeps a slot at index 0, which is why its size
    // is always one more than `TotChannels` in these tests.
    const TChannelInfo& Channel(std::int32_t index) const { return tables.ChannelInfos.at(index); }

    QTemporaryDir dir;
    TChannelTables tables;
    Logged logged;
};

TEST_F(ChannelTableTest, NetworkRowsBecomeChannelsInTableOrder)
{
    // The count of 5 clients is dropped silently because a UDP client runs one. The often-by of
    // 100 is outside 1 to 60 and is logged.
    NetRow udp{.desc = "Udp", .family = "Any", .clients = "5", .oftenBy = "100"};
    NetRow disabled{.desc = "Off", .enabled = "False"};
    // An id of "0" counts as no id, so this row's id falls back to its row number, 3.
    NetRow multi{
        .proto = "Multi TCP Client", .family = "Any IPv6", .remPort = "80", .clients = "0", .id = "0"};
    NetRow tls{.desc = "Tls",
               .proto = "TCP Client",
               .family = "IPv6",
               .ssl = "True",
               .remIp = "::1",
               .remPort = "443",
               .clients = "3",
               .linesPerSession = "10",
               .id = "7"};
    NetRow server{.proto = "TCP Server", .localPort = "5021", .family = "Any IPv4"};
    NetRow unknown{.desc = "Telnet", .proto = "Telnet", .family = "ipv6"};
    NetRow huge{
        .desc = "Huge", .proto = "TCP Client", .family = "IPV6", .remPort = "80", .clients = "999999"};
    // Cutting the row to 16 cells makes the loader skip it as "Too Few Cells, 16 of 17".
    Row shortRow = udp.Cells();
    shortRow.resize(16);
    // The loader counts the stray byte after the table and the hand-built unmarked row so that the
    // latter is reported as row 10.
    WriteIni("[FormMain]\r\nDataType=" + WriteTableText({{"Text", "Simple Text", "line", "False"}}) +
             "\r\nNetwork=" +
             WriteTableText({udp.Cells(), disabled.Cells(), multi.Cells(), tls.Cells(), server.Cells(),
                             unknown.Cells(), huge.Cells(), shortRow}) +
             "\xbb" + WithoutMarker(NetRow{.desc = "NoMarker"}.Cells()) + "\r\n");
    ASSERT_TRUE(Load());
    // Of the 10 rows, the switched-off row is skipped in silence. The short and unmarked rows are
    // skipped with a message, as is one more row that logs nothing. That leaves 6 channels.
    ASSERT_EQ(tables.TotChannels, 6);
    ASSERT_EQ(tables.ChannelInfos.size(), 7u);

    struct Expected
    {
        std::string name;
        std::string id;
        std::int32_t type;
        std::string descr;
        std::int32_t clients;
        std::uint8_t family;
    };
    // Ids without a number take the row's position, counting the switched-off row 2. The multi
    // client is row 3, so it gets NET3, and the server is row 5, so NET5. The huge row 7 has no id
    // and so also gets NET7, the same id the Tls row names explicitly. An empty description makes
    // the channel's name its description.
    const Expected expected[] = {
        {"Udp", "NET1", ctUdpClient, "UDP to 127.0.0.1:514", 1, FamilyIPv4},
        {"TCP Client (total 0) to 127.0.0.1:80", "NET3", ctTcpClient, "TCP Client (total 0) to 127.0.0.1:80",
         1, FamilyIPv6},
        {"Tls", "NET7", ctTcpClient, "SSL TCP Client (total 3) to [::1]:443 (10 lines/session)", 3,
         FamilyIPv6},
        {"TCP Server on 0.0.0.0:5021", "NET5", ctTcpServer, "TCP Server on 0.0.0.0:5021", 1, FamilyIPv4},
        {"Telnet", "NET6", ctNone, "", 1, FamilyIPv6},
        {"Huge", "NET7", ctTcpClient, "TCP Client (total 2000) to 127.0.0.1:80", MaxChannelClients,
         FamilyIPv4},
    };
    for (std::int32_t i = 1; i <= 6; ++i) {
        const Expected& e = expected[i - 1];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(Channel(i).ChanName, e.name);
        EXPECT_EQ(Channel(i).ChanId, e.id);
        EXPECT_EQ(Channel(i).ChanType, e.type);
        EXPECT_EQ(Channel(i).ChanDescr, e.descr);
        EXPECT_EQ(Channel(i).TotClients, e.clients);
        EXPECT_EQ(Channel(i).Clients.size(), static_cast<std::size_t>(e.clients) + 1);
        EXPECT_EQ(Channel(i).NetFamily, e.family);
    }
    EXPECT_EQ(Channel(3).LinesPerSession, 10);
    EXPECT_TRUE(Channel(3).UseSsl);
    EXPECT_EQ(Channel(5).DataFormat, dfNone) << "an unknown protocol is not bound";
    EXPECT_EQ(Channel(1).DataFormat, dfSimpleText);
    EXPECT_EQ(Channel(1).DataText, "line") << "no CR LF on UDP";
    EXPECT_EQ(Channel(2).DataText, "line\r\n");

    // Rows skipped while the tables are read are logged first, under channel 0, in row order. Each
    // channel's adjustments and its binding line follow, in channel order.
    const Logged bindings = {
        {0, "Network Table Row 8 \"Udp\" Skipped - Too Few Cells, 16 of 17"},
        {0, "Network Table Row 10 \"NoMarker\" Skipped - No Closing LAST"},
        {1, "Often By 100 Not a Count from 1 to 60, Taken as 1"},
        {1, "UDP to 127.0.0.1:514, Text, Data: line"},
        // A count below 1 runs one client; a UDP client runs one whatever its cell holds.
        {2, "Clients 0 Raised to the Least 1"},
        {2, "TCP Client (total 0) to 127.0.0.1:80, Text, Data: line"},
        {3, "SSL TCP Client (total 3) to [::1]:443 (10 lines/session), Text, Data: line"},
        {4, "TCP Server on 0.0.0.0:5021, Text, Data: line"},
        // A family that is not one of the names (they are matched in their letter case) is said with the
        // family the row gets.
        {5, "Family \"ipv6\" Not a Family Name, Taken as IPv6"},
        {6, "Family \"IPV6\" Not a Family Name, Taken as IPv4"},
        // A hand-edited count beyond the maximum: the row says what it runs with.
        {6, "Clients 999,999 Capped to the Maximum 2,000"},
        {6, "TCP Client (total 2000) to 127.0.0.1:80, Text, Data: line"},
    };
    EXPECT_EQ(logged, bindings);
}

TEST_F(ChannelTableTest, CountersComeFromTheChannelSections)
{
    // The sections are looked up by channel id. "[net2]" is still found for NET2, and the key
    // order inside a section does not matter.
    WriteTables({NetRow{.desc = "One"}.Cells(), NetRow{.desc = "Two"}.Cells()}, {},
                "[NET1]\r\nNextSerial=many\r\nNextSessionId=-4\r\n"
                "[net2]\r\nNextSessionId=41\r\nNextSerial=7\r\n");
    ASSERT_TRUE(Load());
    // A counter that holds no number starts from 1, and the load says so; a number is taken as it stands.
    EXPECT_EQ(Channel(1).NextSerialNr, 1);
    // A negative session number is kept as it stands, with no message.
    EXPECT_EQ(Channel(1).NextSessionNr, -4);
    EXPECT_EQ(logged, (Logged{{1, "NextSerial many Not a Number, Taken as 1"},
                              {1, "UDP to 127.0.0.1:514, Text, Data: line"},
                              {2, "UDP to 127.0.0.1:514, Text, Data: line"}}));
    EXPECT_EQ(Channel(2).ChanId, "NET2");
    EXPECT_EQ(Channel(2).NextSerialNr, 7);
    EXPECT_EQ(Channel(2).NextSessionNr, 41);
}

TEST_F(ChannelTableTest, SerialRowsNeedAPresentPort)
{
    // ttyS1 is listed but not active, and the loader treats that the same as a port that is not
    // there at all.
    TSerialPorts ports(2);
    ports[0].PortName = "ttyS0";
    ports[0].Active = true;
    ports[1].PortName = "ttyS1";
    // Rows 4 to 6 yield no channel, and row 6 is switched off, so it logs nothing even though its
    // port is absent. The NoType row still becomes channel 4 although its binding fails. Several
    // rows may share ttyS0.
    WriteTables({},
                {ComRow("", "ttyS0", ""), ComRow("Second", "ttyS0", "19200"),
                 ComRow("Third", "ttyS0", "fast"), ComRow("Removed", "ttyS1", "9600"),
                 ComRow("Absent", "ttyUSB7", "9600"), ComRow("Off", "ttyUSB7", "9600", "Text", "False"),
                 ComRow("NoType", "ttyS0", "4800", "Nope")},
                "[ttyS0]\r\nNextSerial=12\r\n");
    ASSERT_TRUE(Load(ports));
    ASSERT_EQ(tables.TotChannels, 4);
    ASSERT_EQ(tables.ChannelInfos.size(), 5u);

    // An empty speed cell stays empty in the built name, while the rate falls back to 9600.
    EXPECT_EQ(Channel(1).ChanName, "Serial from ttyS0 at  bits/sec");
    EXPECT_EQ(Channel(1).ChanId, "ttyS0");
    EXPECT_EQ(Channel(1).ComName, "ttyS0");
    EXPECT_EQ(Channel(1).ChanType, ctSerial);
    EXPECT_EQ(Channel(1).BaudRate, 9600);
    EXPECT_EQ(Channel(1).IntervalMs, 30000);
    // The channel id of a serial row is its port name, so the counters come from the "[ttyS0]"
    // section.
    EXPECT_EQ(Channel(1).NextSerialNr, 12);
    EXPECT_EQ(Channel(1).DataText, "line\r\n");
    EXPECT_EQ(Channel(2).ChanName, "Second");
    EXPECT_EQ(Channel(2).BaudRate, 19200);
    EXPECT_EQ(Channel(3).ChanDescr, "Serial from ttyS0 at fast bits/sec");
    EXPECT_EQ(Channel(3).BaudRate, 9600);
    // A failed binding leaves the send rate and the speed unread.
    EXPECT_EQ(Channel(4).DataFormat, dfNone);
    EXPECT_EQ(Channel(4).BaudRate, 0);
    EXPECT_EQ(Channel(4).IntervalMs, 1000);

    // Unlike malformed network rows, a missing port is logged in row order, between the bindings
    // of the channels around it. A speed message follows the binding line of its channel.
    const Logged expected = {
        {1, "Serial from ttyS0 at  bits/sec, Text, Data: line"},
        {1, "Speed \"\" Not a Speed, Taken as 9600"},
        {2, "Serial from ttyS0 at 19200 bits/sec, Text, Data: line"},
        {3, "Serial from ttyS0 at fast bits/sec, Text, Data: line"},
        {3, "Speed fast Not a Speed, Taken as 9600"},
        {0, "Can not find serial port: ttyS1"},
        {0, "Can not find serial port: ttyUSB7"},
        {4, "Error: Data Type Not Found - Nope"},
    };
    EXPECT_EQ(logged, expected);
}

TEST_F(ChannelTableTest, WithoutSerialPortsTheComPortTableIsNotRead)
{
    // With an empty port list, the serial row is not even reported as missing. Only the network
    // channel loads.
    WriteTables({NetRow{.desc = "Net"}.Cells()}, {ComRow("Absent", "ttyS0", "9600")});
    ASSERT_TRUE(Load({}));
    EXPECT_EQ(tables.TotChannels, 1);
    EXPECT_EQ(logged, (Logged{{1, "UDP to 127.0.0.1:514, Text, Data: line"}}));
}

TEST_F(ChannelTableTest, DataTypeRowsAndTheirFormats)
{
    // Two table texts are joined in one value. The row numbers in the messages run on across the
    // join: Odd is 1, Short 2, Good 3 and Wrong 4.
    WriteIni("[FormMain]\r\nDataType=" +
             WriteTableText({{"Odd", "Simple Txt", "text", "False"},
                             {"Short", "Simple Text", "text"},
                             {"Good", "Masked Text", "hh:nn", "True"}}) +
             WriteTableText({{"Wrong", "Simple Text", "x", "False", "more"}}) + "\r\nNetwork=" +
             WriteTableText({NetRow{.data = "Odd"}.Cells(), NetRow{.data = "Short"}.Cells()}) + "\r\n");
    ASSERT_TRUE(Load());
    ASSERT_EQ(tables.DataTypes.size(), 2u);
    EXPECT_EQ(tables.DataTypes[0].DataName, "Odd");
    // A data type whose format name is unknown is still kept, with `dfNone`. A channel that uses
    // it logs "No Data Found" rather than "Not Found".
    EXPECT_EQ(tables.DataTypes[0].DataFormat, dfNone);
    EXPECT_EQ(tables.DataTypes[1].DataName, "Good");
    EXPECT_EQ(tables.DataTypes[1].DataFormat, dfMaskedText);
    EXPECT_EQ(tables.DataTypes[1].DataText, "hh:nn");
    EXPECT_TRUE(tables.DataTypes[1].NoCRLF);
    EXPECT_EQ(logged, (Logged{{0, "DataType Table Row 2 \"Short\" Skipped - Too Few Cells, 3 of 4"},
                              {0, "DataType Table Row 4 \"Wrong\" Skipped - Too Many Cells, 5 of 4 (a Cell "
                                  "Holds a Tab, \xAB or \xBB)"},
                              {1, "Error: No Data Found"},
                              {2, "Error: Data Type Not Found - Short"}}));
}

// A file written by hand: every row that cannot be read is named with why, the others run; a row that is
// only switched off stays silent.
TEST_F(ChannelTableTest, EachRowThatIsNotWellFormedIsNamedAndTheRestRun)
{
    TSerialPorts ports(1);
    ports[0].PortName = "ttyS0";
    ports[0].Active = true;
    // Cut to 10 cells, so the row is "Too Few Cells, 10 of 17". The serial row below is cut to 7,
    // one short of its 8.
    Row shortRow = NetRow{.desc = "Short"}.Cells();
    shortRow.resize(10);
    Row shortSerial = ComRow("Slow", "ttyS0", "9600");
    shortSerial.resize(7);
    WriteIni("[FormMain]\r\nDataType=" +
             WriteTableText(
                 {{"Text", "Simple Text", "line", "False"}, {"Tabbed", "Simple Text", "a\tb", "False"}}) +
             "\r\nNetwork=" +
             WriteTableText({NetRow{.desc = "Good"}.Cells(), shortRow,
                             NetRow{.desc = "Two\tClients", .proto = "TCP Client", .clients = "2"}.Cells(),
                             NetRow{.desc = "Quoted \xABx", .proto = "TCP Client", .clients = "2"}.Cells(),
                             NetRow{.desc = "Typo", .data = "Txet"}.Cells(),
                             NetRow{.desc = "Off", .enabled = "False"}.Cells()}) +
             WithoutMarker(NetRow{.desc = "Unclosed"}.Cells()) +
             "\r\nComPort=" + WriteTableText({shortSerial, ComRow("Serial", "ttyS0", "9600")}) + "\r\n");
    ASSERT_TRUE(Load(ports));

    // A tab, \xAB or \xBB inside a cell splits it. The row then has one cell too many, and its
    // name is reported only up to the split, as "Two" and "Quoted ".
    const char* const split = " (a Cell Holds a Tab, \xAB or \xBB)";
    // A row whose data type is misspelt still becomes a channel, channel 2. Only the binding
    // fails. ComPort table messages come after the network channels, so "Slow" is logged between
    // channels 2 and 3.
    const Logged expected = {
        {0, "DataType Table Row 2 \"Tabbed\" Skipped - Too Many Cells, 5 of 4" + std::string(split)},
        {0, "Network Table Row 2 \"Short\" Skipped - Too Few Cells, 10 of 17"},
        {0, "Network Table Row 3 \"Two\" Skipped - Too Many Cells, 18 of 17" + std::string(split)},
        {0, "Network Table Row 4 \"Quoted \" Skipped - Too Many Cells, 18 of 17" + std::string(split)},
        {0, "Network Table Row 7 \"Unclosed\" Skipped - No Closing LAST"},
        {1, "UDP to 127.0.0.1:514, Text, Data: line"},
        {2, "Error: Data Type Not Found - Txet"},
        {0, "ComPort Table Row 1 \"Slow\" Skipped - Too Few Cells, 7 of 8"},
        {3, "Serial from ttyS0 at 9600 bits/sec, Text, Data: line"},
    };
    EXPECT_EQ(logged, expected);
    ASSERT_EQ(tables.TotChannels, 3);
    EXPECT_EQ(Channel(1).ChanName, "Good");
    EXPECT_EQ(Channel(2).ChanName, "Typo");
    EXPECT_EQ(Channel(3).ChanName, "Serial");
    EXPECT_EQ(tables.DataTypes.size(), 1u);
}

TEST_F(ChannelTableTest, NothingToLoadAsksForSettings)
{
    const std::string oneChannel = "Network=" + WriteTableText({NetRow{}.Cells()}) + "\r\n";
    const Logged mustSpecify = {{0, "Must Specify Settings First"}};
    // The file persists from one case to the next, so the no-file case must stay first. Every
    // later case overwrites the file before loading.
    const std::pair<std::string, Logged> cases[] = {
        {"", mustSpecify},                                       // no file at all
        {"garbage\r\n[Other]\r\nDataType=x\r\n", mustSpecify},   // no section
        {"[FormMain]\r\nDataType=no rows here\r\n" + oneChannel, // no valid data type
         {{0, "DataType Table Row 1 \"no rows here\" Skipped - No Closing LAST"}, mustSpecify[0]}},
        {"[FormMain]\r\nDataType=" + WriteTableText({{"Text", "Simple Text", "line", "False"}}) + "\r\n",
         mustSpecify}, // no channel
        {"[FormMain]\r\nDataType=" + WriteTableText({{"Text", "Simple Text", "line", "False"}}) +
             "\r\nNetwork=" + WriteTableText({NetRow{.enabled = "true"}.Cells()}) + "\r\n",
         mustSpecify}, // not exactly "True"
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        if (!text.empty()) {
            WriteIni(text);
        }
        // The count is set beforehand to show that a failed load resets it to 0 and leaves only
        // the slot at index 0.
        tables.TotChannels = 3;
        EXPECT_FALSE(Load());
        EXPECT_EQ(logged, expected);
        EXPECT_EQ(tables.TotChannels, 0);
        EXPECT_EQ(tables.ChannelInfos.size(), 1u);
    }
}

} // namespace
