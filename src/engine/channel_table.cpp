/*
 * Rebuilds the engine's data-type and channel tables from the INI file. LoadChannelTables clears
 * the tables and reads the data types. It sizes the channel table for one slot per network row and
 * per serial port past the unused element 0. A TChannelLoad then appends enabled network rows,
 * followed by enabled serial rows whose port is present and active. Each row is filled from its
 * cells, reads its counters from the section named by its id, and is bound to its data type
 * through SetDataType, sharing one text file table across the load; messages carry the channel
 * index, 0 for the table as a whole.
 */
#include "engine/channel_table.h"

#include "engine/data_type_binding.h"
#include "engine/engine_settings.h"
#include "engine/number_keys.h"
#include "engine/replaced_value.h"
#include "engine/settings_table.h"
#include "engine/text_file_table.h"
#include "helpers/general.h"
#include "settings/ini_file.h"

#include <algorithm>
#include <iterator>

namespace {

// Cells per row of the DataType, Network and ComPort tables; every cell index used below lies
// under its table's count.
constexpr std::size_t DataTypeColumns = 4;
constexpr std::size_t NetworkColumns = 17;
constexpr std::size_t ComPortColumns = 8;
constexpr std::int32_t DefaultBaudRate = 9600;

// Cells of a network row.
enum NetCell
{
    ncDesc = 0,
    ncProto = 1,
    ncEnabled = 2,
    ncLocalIP = 3,
    ncLocalPort = 4,
    ncFamily = 5,
    ncSsl = 6,
    ncRemIP = 7,
    ncRemPort = 8,
    ncClients = 9,
    ncLinesSess = 10,
    ncData = 11,
    ncOften = 12,
    ncValue = 13,
    // Cell 14 is not read here.
    ncDevId = 15,
    ncId = 16,
};

// Cells of a serial row.
enum ComCell
{
    ccDesc = 0,
    ccPort = 1,
    ccEnabled = 2,
    ccSpeed = 3,
    ccData = 4,
    ccOften = 5,
    ccValue = 6,
};

// A format is its position in DataFormatNames; a name not found there gives dfNone.
std::int32_t DataFormatOf(const std::string& name)
{
    const auto found = std::find(DataFormatNames.begin(), DataFormatNames.end(), name);
    return found != DataFormatNames.end()
               ? static_cast<std::int32_t>(std::distance(DataFormatNames.begin(), found))
               : dfNone;
}

TDataTypeList ReadDataTypes(const TIniFile& ini, const TBindingLog& log)
{
    TDataTypeList dataTypes;
    for (const TTableRow& row : ReadSettingsTable(ini, "DataType", DataTypeColumns, log)) {
        const StringArray& cells = row.cells;
        // Only a cell of exactly "True" sets NoCRLF.
        dataTypes.push_back(TDataTypes{cells[0], DataFormatOf(cells[1]), cells[2], cells[3] == "True"});
    }
    return dataTypes;
}

void ReadCounters(const TIniFile& ini, TChannelInfo& channel, const TBindingLog& log)
{
    // The counters sit under the channel's id, so ChanId must be set before this is called; 1 is
    // passed as each value's default.
    const TNumberKeys counters(ini, channel.ChanId, '.', log);
    channel.NextSerialNr = counters.Integer("NextSerial", 1);
    channel.NextSessionNr = counters.Integer("NextSessionId", 1);
}

// The family of a network row: IPv6 when "v6" follows the cell's first character, else IPv4. A cell that is
// none of the family names is told with the family it gives.
std::uint8_t FamilyOf(const std::string& cell, const TBindingLog& log)
{
    const std::size_t v6 = cell.find("v6");
    // The first "v6" counts only past position 0: "IPv6" finds it at 2 and gives IPv6, while a
    // cell of just "v6" gives IPv4.
    const std::uint8_t family = (v6 != std::string::npos && v6 >= 1) ? FamilyIPv6 : FamilyIPv4;
    if (std::find(FamilyNames.begin(), FamilyNames.end(), cell) == FamilyNames.end()) {
        log(ReplacedValueText("Family", "\"" + cell + "\"", "Not a Family Name, Taken as",
                              family == FamilyIPv6 ? "IPv6" : "IPv4"));
    }
    return family;
}

// Fills a network channel from its row; position counts every row of the table from 0. False when the
// protocol is none of the four, which leaves the channel unbound with type 0. The values it does not take
// as given (a send rate, a counter, a family, a client count) are told through `log`.
bool FillNetworkChannel(const TIniFile& ini, const StringArray& cells, std::size_t position,
                        TChannelInfo& channel, const TBindingLog& log)
{
    channel.ChanName = cells[ncDesc];
    channel.DataTypeName = cells[ncData];
    SetHowOften(channel, cells[ncOften], cells[ncValue], log);
    // The count takes effect only with its client list (below), so that a row left unfinished never
    // claims clients it has no room for. A count beyond the grid's range would only exhaust memory: the
    // description gives the count the channel runs with.
    const std::int32_t clientsCell = TextToInt(cells[ncClients]);
    // Only the top is capped here, 5000 giving 2000; a zero or negative count is raised for TCP
    // clients below.
    const std::int32_t clientsRun = std::min(clientsCell, MaxChannelClients);
    channel.LinesPerSession = TextToInt(cells[ncLinesSess]);
    channel.DeviceId = cells[ncDevId];
    std::int64_t id = TextToInt(cells[ncId]);
    if (id == 0) {
        // A zero id takes the row's position plus one, so the fourth row, at position 3, becomes
        // NET4.
        id = static_cast<std::int64_t>(position) + 1;
    }
    channel.ChanId = "NET" + std::to_string(id);
    ReadCounters(ini, channel, log);
    channel.NetRemHost = cells[ncRemIP];
    channel.NetRemPort = cells[ncRemPort];
    channel.NetLocalIP = cells[ncLocalIP];
    channel.NetLocalPort = cells[ncLocalPort];
    channel.UseSsl = cells[ncSsl] == "True";
    channel.NetFamily = FamilyOf(cells[ncFamily], log);

    // The description is built before the type is checked, so a row with an unknown protocol still
    // gets the SSL and session parts on an otherwise empty description before false is returned.
    const std::string& protocol = cells[ncProto];
    if (protocol == ProtoUdpClient) {
        channel.ChanType = ctUdpClient;
        channel.ChanDescr = "UDP to " + HostPortText(channel.NetRemHost, channel.NetRemPort);
    } else if (protocol == ProtoTcpServer) {
        channel.ChanType = ctTcpServer;
        channel.ChanDescr = "TCP Server on " + HostPortText(channel.NetLocalIP, channel.NetLocalPort);
    } else if (protocol == ProtoTcpClient || protocol == ProtoMultiTcpClient) {
        channel.ChanType = ctTcpClient;
        // The total shown is clientsRun, which is capped but not yet raised to 1.
        channel.ChanDescr = "TCP Client (total " + std::to_string(clientsRun) + ") to " +
                            HostPortText(channel.NetRemHost, channel.NetRemPort);
    }
    if (channel.UseSsl) {
        channel.ChanDescr = "SSL " + channel.ChanDescr;
    }
    if (channel.LinesPerSession != 0) {
        channel.ChanDescr += " (" + std::to_string(channel.LinesPerSession) + " lines/session)";
    }
    if (channel.ChanType == ctNone) {
        return false;
    }
    if (channel.ChanName.empty()) {
        channel.ChanName = channel.ChanDescr;
    }
    // Only TCP client channels run more than one client; every other type gets exactly one.
    const std::int32_t clients = channel.ChanType == ctTcpClient ? std::max(clientsRun, 1) : 1;
    if (channel.ChanType == ctTcpClient && clientsRun < clientsCell) {
        log(ReplacedValueText("Clients", IntToGroupedStr(clientsCell), "Capped to the Maximum",
                              IntToGroupedStr(MaxChannelClients)));
    } else if (channel.ChanType == ctTcpClient && clientsRun < 1) {
        log(ReplacedValueText("Clients", cells[ncClients], "Raised to the Least", "1"));
    }
    // One more than the count because element 0 is unused: three clients make four entries.
    channel.Clients = std::vector<TMultiCli>(static_cast<std::size_t>(clients) + 1);
    channel.TotClients = clients;
    return true;
}

const TSerialPort* FindPresentPort(const TSerialPorts& serialPorts, const std::string& portName)
{
    const auto found =
        std::find_if(serialPorts.begin(), serialPorts.end(), [&portName](const TSerialPort& port) {
            // A port that is listed but not active counts as absent.
            return port.PortName == portName && port.Active;
        });
    return found != serialPorts.end() ? &*found : nullptr;
}

void FillSerialChannel(const TIniFile& ini, const StringArray& cells, TChannelInfo& channel,
                       const TBindingLog& log)
{
    channel.ChanName = cells[ccDesc];
    channel.DataTypeName = cells[ccData];
    channel.ComName = cells[ccPort];
    // The port name is the id, so a serial channel's counters are kept under its port name; speed
    // and send rate are set later by SerialRows, after binding.
    channel.ChanId = channel.ComName;
    ReadCounters(ini, channel, log);
    channel.ChanDescr = "Serial from " + cells[ccPort] + " at " + cells[ccSpeed] + " bits/sec";
    if (channel.ChanName.empty()) {
        channel.ChanName = channel.ChanDescr;
    }
    channel.ChanType = ctSerial;
}

// Holds references to the caller's INI file, folder, tables and log, so it lives only within one
// LoadChannelTables call.
class TChannelLoad
{
public:
    TChannelLoad(const TIniFile& ini, const std::string& progDir, TChannelTables& tables,
                 const TChannelLog& log)
        : ini_(ini), progDir_(progDir), tables_(tables), log_(log)
    {
    }

    void NetworkRows(const std::vector<TTableRow>& rows)
    {
        for (const TTableRow& row : rows) {
            if (row.cells[ncEnabled] != "True") {
                continue;
            }
            // The slot is taken before filling, so a row whose protocol is unknown, or whose fill
            // throws, still stays in the table and in TotChannels, unbound.
            const std::int32_t index = NewChannel();
            try {
                if (FillNetworkChannel(ini_, row.cells, row.position, tables_.ChannelInfos[index],
                                       ChannelLog(index))) {
                    Bind(index);
                }
            } catch (const std::exception&) {
                // the rest of the row is skipped; the channel stays as far as it was filled
            }
        }
    }

    void SerialRows(const std::vector<TTableRow>& rows, const TSerialPorts& serialPorts)
    {
        for (const TTableRow& row : rows) {
            const StringArray& cells = row.cells;
            if (cells[ccEnabled] != "True") {
                continue;
            }
            // A row on a missing port takes no slot and is told as a table message, on channel 0.
            if (FindPresentPort(serialPorts, cells[ccPort]) == nullptr) {
                log_(0, "Can not find serial port: " + cells[ccPort]);
                continue;
            }
            // NewChannel may reallocate ChannelInfos, so the reference to the channel is taken
            // only after it.
            const std::int32_t index = NewChannel();
            try {
                TChannelInfo& channel = tables_.ChannelInfos[index];
                FillSerialChannel(ini_, cells, channel, ChannelLog(index));
                Bind(index);
                // Rate and speed are set only when binding left a format; otherwise BaudRate keeps
                // 0 and IntervalMs its default of 1000.
                if (channel.DataFormat != dfNone) {
                    SetHowOften(channel, cells[ccOften], cells[ccValue], ChannelLog(index));
                    channel.BaudRate = TextToInt(cells[ccSpeed]);
                    // A speed reading below 1, such as 0, becomes 9600 and is told.
                    if (channel.BaudRate < 1) {
                        channel.BaudRate = DefaultBaudRate;
                        log_(index, ReplacedValueText("Speed", cells[ccSpeed], "Not a Speed, Taken as",
                                                      std::to_string(DefaultBaudRate)));
                    }
                }
            } catch (const std::exception&) {
                // the rest of the row is skipped; the channel stays as far as it was filled
            }
        }
    }

private:
    // Doubles the table when the next index would fall off its end. This can happen when several
    // serial rows name the same port, since the first size counts ports rather than rows.
    std::int32_t NewChannel()
    {
        ++tables_.TotChannels;
        if (static_cast<std::size_t>(tables_.TotChannels) >= tables_.ChannelInfos.size()) {
            tables_.ChannelInfos.resize(tables_.ChannelInfos.size() * 2);
        }
        return tables_.TotChannels;
    }

    // The channel's messages, with its name in front.
    TBindingLog ChannelLog(std::int32_t index) const
    {
        // The lambda keeps this, so it must not be called after the load is gone; SetDataType uses
        // it only while binding.
        return [this, index](const std::string& message) { log_(index, message); };
    }

    void Bind(std::int32_t index)
    {
        SetDataType(tables_.ChannelInfos[index], tables_.DataTypes, progDir_, textFiles_, ChannelLog(index));
    }

    const TIniFile& ini_;
    const std::string& progDir_;
    TChannelTables& tables_;
    const TChannelLog& log_;
    TTextFileTable textFiles_; // for this load only: the next one reads changed files anew
};

} // namespace

// Channel 0, used for table messages, and any index out of range get no prefix.
std::string ChannelPrefix(const TChannelTables& tables, std::int32_t channel)
{
    if (channel < 1 || channel > tables.TotChannels) {
        return {};
    }
    return tables.ChannelInfos[static_cast<std::size_t>(channel)].ChanName + ": ";
}

bool LoadChannelTables(const TIniFile& ini, const TSerialPorts& serialPorts, const std::string& progDir,
                       TChannelTables& tables, const TChannelLog& log)
{
    // Cleared first, so that every false return leaves a table of just element 0 and no channels.
    tables = TChannelTables{};
    const TBindingLog tableLog = [&log](const std::string& message) { log(0, message); };
    tables.DataTypes = ReadDataTypes(ini, tableLog);
    if (tables.DataTypes.empty()) {
        log(0, "Must Specify Settings First");
        return false;
    }
    const std::vector<TTableRow> networkRows = ReadSettingsTable(ini, "Network", NetworkColumns, tableLog);
    // Enough room for every network row and one serial row per port, plus element 0.
    tables.ChannelInfos.resize(1 + networkRows.size() + serialPorts.size());

    TChannelLoad load(ini, progDir, tables, log);
    load.NetworkRows(networkRows);
    if (!serialPorts.empty()) {
        // The ComPort table is read only when some serial port exists.
        load.SerialRows(ReadSettingsTable(ini, "ComPort", ComPortColumns, tableLog), serialPorts);
    }
    // Trims the table to the channels taken, plus element 0.
    tables.ChannelInfos.resize(static_cast<std::size_t>(tables.TotChannels) + 1);
    // Unbound channels still count, so this fails only when no row took a slot.
    if (tables.TotChannels == 0) {
        log(0, "Must Specify Settings First");
        return false;
    }
    return true;
}
