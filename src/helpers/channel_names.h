#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The names the settings file's tables hold, shared by the engine that reads them and the settings window
// that writes them.

// Data format numbers, the positions in DataFormatNames.
enum TDataFormat : std::int32_t
{
    dfNone = 0,
    dfSimpleText = 1,
    dfMaskedText = 2,
    dfTextFileOnce = 3,
    dfTextFileRepeat = 4,
    dfBinaryFileOnce = 5,
    dfBinaryFileRepeat = 6,
    dfHttpGet = 7,
    dfHttpPost = 8,
    dfHttpPut = 9,
};

inline constexpr std::array<std::string_view, 10> DataFormatNames = {
    "None",
    "Simple Text",
    "Masked Text",
    "Text File - Once",
    "Text File - Repeat",
    "Binary File - Once",
    "Binary File - Repeat",
    "HTTP GET URL",
    "HTTP POST URL",
    "HTTP PUT URL",
};

// Protocol names of the "Network" table; "TCP Client" and "Multi TCP Client" are the same kind.
inline constexpr std::string_view ProtoUdpClient = "UDP Client";
inline constexpr std::string_view ProtoTcpServer = "TCP Server";
inline constexpr std::string_view ProtoTcpClient = "TCP Client";
inline constexpr std::string_view ProtoMultiTcpClient = "Multi TCP Client";

inline constexpr std::array<std::string_view, 4> ProtocolNames = {ProtoUdpClient, ProtoTcpServer,
                                                                  ProtoTcpClient, ProtoMultiTcpClient};

// How-often names of both channel tables, compared exactly.
inline constexpr std::string_view HowOftenEachSecond = "Each Second";
inline constexpr std::string_view HowOftenEachMinute = "Each Minute";
inline constexpr std::string_view HowOftenEachHour = "Each Hour";
inline constexpr std::string_view HowOftenRandom = "Random";

inline constexpr std::array<std::string_view, 4> HowOftenNames = {HowOftenEachSecond, HowOftenEachMinute,
                                                                  HowOftenEachHour, HowOftenRandom};

// Socket family names in the order of the network pack's socket families (sfAny .. sfIPv6).
inline constexpr std::array<std::string_view, 5> FamilyNames = {"Any", "Any IPv4", "Any IPv6", "IPv4",
                                                                "IPv6"};
