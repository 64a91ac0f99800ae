#pragma once

#include "helpers/date_time_format.h"
#include "helpers/local_ip_tables.h"

#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <vector>

// One local IP address.
struct TIpAddrInfo
{
    std::string IpAddress; // dotted IPv4, or IPv6 in square brackets with "%" and the scope id when scoped
    std::string IpMask; // IPv4 unicast: the dotted mask (empty outside 8 to 30); IPv6 unicast: "/" + length
    std::uint8_t IpType = 0; // 0 unicast, 1 anycast, 2 multicast
    std::string IpState;     // origin names of a unicast address, or "Multicast" or "Anycast"
    TSockAddr SockAddr{};
    std::uint32_t InterfaceIndex = 0;
    // The interface texts, in the program's 8-bit code page.
    std::string InterfaceName;
    std::string InterfaceDesc;
    std::string InterfaceAlias;
    std::int32_t PrefixOrigin = 0;
    std::int32_t SuffixOrigin = 0;
    std::uint32_t ValidLifetime = 0;
    std::int32_t DadState = 0;
    std::uint32_t ScopeId = 0;
    TDateTime CreatedAt = 0; // UTC
};
using TIpAddrInfos = std::vector<TIpAddrInfo>;

inline constexpr int IpAddrTablesUnavailable = 50;

// Rebuilds List with the unicast addresses of Family (IpFamilyAll, IpFamilyIpv4 or IpFamilyIpv6), and with
// AllKinds the multicast and anycast ones, of every interface (IfIndex 0) or of one; IfNames fills the
// interface texts. Returns 0 when the last table query made (the anycast one with AllKinds, else the
// unicast one) succeeded, else its errno code; 50 when the tables cannot be reached, List then unchanged.
int GetLocalIpAddrList(TIpAddrInfos& List, int Family, bool AllKinds, bool IfNames, std::uint32_t IfIndex);
int GetLocalIpAddrList(IpAddressTables& Tables, TIpAddrInfos& List, int Family, bool AllKinds, bool IfNames,
                       std::uint32_t IfIndex);

TIpAddrInfo UnicastRowToAddrInfo(const UnicastAddressRow& Row);

std::string SockAddrToText(const TSockAddr& Address);
std::string Ipv4ToText(const in_addr& Address);
std::string Ipv6ToText(const in6_addr& Address, std::uint32_t ScopeId);
// The dotted mask of a prefix length from 8 to 30; empty for any other length.
std::string PrefixToMask(std::uint8_t PrefixLength);
// The names of the IPv4 address flags set: 1 "Primary", 4 "Dynamic", 8 "Disconnected", 64 "Being Deleted",
// 128 "Transient", 256 "Published in DNS", joined by ", ".
std::string Ipv4AddrFlagsText(std::uint32_t Flags);
// A count of 100-nanosecond units since 1 January 1601 as a date-time value, without a time zone change.
TDateTime FileTimeToDateTimeValue(std::int64_t FileTime);
