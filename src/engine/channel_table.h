#pragma once

#include "engine/channel_info.h"
#include "helpers/serial_ports.h"

#include <cstdint>
#include <functional>
#include <string>

class TIniFile;

// The most clients a TCP client channel may have, as the network grid allows.
inline constexpr std::int32_t MaxChannelClients = 2000;

// Receives one message about a channel (0: none); the caller logs it with the long time stamp.
using TChannelLog = std::function<void(std::int32_t channel, const std::string& message)>;

// The engine's data-type table and channel table; element 0 of ChannelInfos is not used.
struct TChannelTables
{
    TDataTypeList DataTypes;
    TChannelInfos ChannelInfos = TChannelInfos(1);
    std::int32_t TotChannels = 0;
};

// The prefix of a log line about a channel: its name and ": " for channels 1 to TotChannels, else none.
std::string ChannelPrefix(const TChannelTables& tables, std::int32_t channel);

// Rebuilds the tables from the INI file: data types, enabled network rows, then enabled serial rows on
// present ports; a row that is not well formed is named and skipped; binds every channel to its data type and
// send rate. Relative data file names are taken from progDir. Logs "Must Specify Settings First" and returns
// false when there is no data type or no channel; the channel table is then empty.
bool LoadChannelTables(const TIniFile& ini, const TSerialPorts& serialPorts, const std::string& progDir,
                       TChannelTables& tables, const TChannelLog& log);
