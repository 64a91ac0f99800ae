#pragma once

#include "helpers/channel_names.h"
#include "netpack/tick_triggers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TBufferedFileStream;
class TComPort;
class TIpStrmLog;
class TTextFileLines;

// Channel kinds kept in TChannelInfo::ChanType.
enum TChanType : std::int32_t
{
    ctNone = 0,
    ctSerial = 1,
    ctUdpClient = 2,
    ctTcpServer = 3,
    ctTcpClient = 4,
};

// Client states, the positions in CliStateNames.
enum TCliState : std::uint8_t
{
    csNone = 0,
    csStarting = 1,
    csOK = 2,
    csFilter = 3,
    csMonitor = 4,
    csStopping = 5,
    csHalted = 6,
    csRestarting = 7,
};

inline constexpr std::array<std::string_view, 8> CliStateNames = {
    "None", "Starting", "OK", "Filter", "Monitor", "Stopping", "Halted", "Restarting",
};

inline constexpr std::uint8_t FamilyIPv4 = 3;
inline constexpr std::uint8_t FamilyIPv6 = 4;

// One data type of the "DataType" table.
struct TDataTypes
{
    std::string DataName;
    std::int32_t DataFormat = dfNone;
    std::string DataText;
    bool NoCRLF = false;
};

// One client of a channel; serial, UDP and TCP server channels have exactly client 1.
struct TMultiCli
{
    TMultiCli();
    ~TMultiCli();
    TMultiCli(TMultiCli&&) noexcept;
    TMultiCli& operator=(TMultiCli&&) noexcept;

    // The client's session; network channels only, made when streams start.
    std::unique_ptr<TIpStrmLog> IpLog;
    std::uint8_t CliState = csNone;
    // Counts of lines and sessions are 64-bit: a run of days passes 2^31 lines.
    std::int64_t CliTotLines = 0;
    std::int64_t SessLines = 0; // for HTTP: index of the next URL
    TTickTrigger SendTrg = TriggerDisabled;
    TTickTrigger RestartTrg = TriggerDisabled;
    std::string LineTemplate;
    std::string LastLine;
    std::string RecvText;
    std::int32_t HttpRespLen = 0;
    TTickTrigger HttpDiscTrg = TriggerDisabled;
    std::string SessLocalIp;
    std::string SessLocalPort;
    std::int32_t LastSerial = 0;
    bool LogSuspended = false;
    // The server ended the connection between two URLs of the list: the next one goes on with the list.
    bool HttpResumeList = false;
};

// One configured channel. Element 0 of the channel table is not used; Clients[0] is not used either.
struct TChannelInfo
{
    TChannelInfo();
    ~TChannelInfo();
    TChannelInfo(TChannelInfo&&) noexcept;
    TChannelInfo& operator=(TChannelInfo&&) noexcept;

    std::string ChanName;
    std::string ChanId;
    std::string ChanDescr;
    std::int32_t ChanType = ctNone;
    std::string DataTypeName;
    // Made when streams start; freed with the channel, so a new load releases what a start left behind.
    std::unique_ptr<TComPort> SerialPort;
    std::string ComName;
    std::int32_t BaudRate = 0;
    std::string NetLocalIP;
    std::string NetLocalPort;
    std::uint8_t NetFamily = 0;
    bool UseSsl = false;
    std::string NetRemHost;
    std::string NetRemPort;
    std::vector<TMultiCli> Clients = std::vector<TMultiCli>(2);
    std::int32_t LinesPerSession = 0;
    std::int32_t TotClients = 1;
    std::string DeviceId;
    bool HttpMode = false;
    std::int32_t NextSessionNr = 0;
    std::array<char, 256> RecvBuf{}; // positions 1 to 255 hold the current serial line
    std::int32_t RecvCount = 0;
    std::int64_t TotLines = 0;
    std::int64_t NotDelivered = 0; // lines counted in TotLines that a connection dropped before they went
    bool LineTooLongTold = false;  // the channel has said that a line of it is too long to send
    std::int32_t DataFormat = dfNone;
    std::string DataText;
    // The text file, one copy shared by every channel of the load that names it.
    std::shared_ptr<const TTextFileLines> TextLines;
    std::size_t TextLinePos = 0; // byte position of the channel's next line in TextLines
    std::int32_t NextSerialNr = 0;
    std::int64_t IntervalMs = 1000; // 0: a random interval per send
    std::int32_t LinesPerTick = 1;
    std::unique_ptr<TBufferedFileStream> BinStream;
    std::int32_t BinPosition = 0;
    std::int32_t BinBlockSize = 0;
    std::vector<std::string> HttpUrls;
    std::int32_t HttpUrlCount = 0;
    std::int32_t MaxClients = 0;
    std::int64_t TotSessions = 0;
};

// The channel table; element 0 is not used, channels are 1 to TotChannels.
using TChannelInfos = std::vector<TChannelInfo>;
using TDataTypeList = std::vector<TDataTypes>;
