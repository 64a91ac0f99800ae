#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

// The machine's address tables as the local address list reads them. On Linux the unicast rows come from
// an rtnetlink address dump, multicast from /proc/net/igmp and /proc/net/igmp6, anycast from
// /proc/net/anycast6, the interfaces from an rtnetlink link dump with sysfs and udev for their texts.

// Family arguments of the tables.
inline constexpr int IpFamilyAll = 0;
inline constexpr int IpFamilyIpv4 = 2;
inline constexpr int IpFamilyIpv6 = 23;

// A socket address as the system gives it: IPv4, or IPv6 with its scope id.
union TSockAddr {
    sockaddr Generic;
    sockaddr_in Ipv4;
    sockaddr_in6 Ipv6;
};

// Origins of a unicast address, numbered as the address list names them.
inline constexpr std::int32_t OriginOther = 0;
inline constexpr std::int32_t OriginManual = 1;
inline constexpr std::int32_t OriginWellKnown = 2;
inline constexpr std::int32_t OriginDhcp = 3;
inline constexpr std::int32_t OriginRouterAdvert = 4; // as a prefix origin
inline constexpr std::int32_t OriginLinkLayer = 4;    // as a suffix origin
inline constexpr std::int32_t OriginRandom = 5;       // suffix only

// Duplicate-address-detection states.
inline constexpr std::int32_t DadStateTentative = 1;
inline constexpr std::int32_t DadStateDuplicate = 2;
inline constexpr std::int32_t DadStateDeprecated = 3;
inline constexpr std::int32_t DadStatePreferred = 4;

struct UnicastAddressRow
{
    TSockAddr Address{};
    std::uint8_t OnLinkPrefixLength = 0;
    std::uint32_t InterfaceIndex = 0;
    std::int32_t PrefixOrigin = OriginOther;
    std::int32_t SuffixOrigin = OriginOther;
    std::uint32_t ValidLifetime = 0; // seconds; 0xFFFFFFFF for ever
    std::int32_t DadState = 0;
    std::uint32_t ScopeId = 0;
    std::int64_t CreationTimeStamp = 0; // 100-nanosecond units since 1 January 1601, UTC
};

// One multicast group joined, or one anycast address, on an interface.
struct GroupAddressRow
{
    TSockAddr Address{};
    std::uint32_t InterfaceIndex = 0;
    std::uint32_t ScopeId = 0;
};

struct InterfaceRow
{
    std::uint32_t InterfaceIndex = 0;
    std::string InterfaceName;  // eth0
    std::string InterfaceDesc;  // the adapter's model or driver, trimmed
    std::string InterfaceAlias; // the alias set for it, else its name, trimmed
};

// Each query gives 0 and its rows, or an errno code.
class IpAddressTables
{
public:
    virtual ~IpAddressTables() = default;
    // Whether the tables can be reached at all.
    virtual bool Load() = 0;
    virtual int UnicastTable(int family, std::vector<UnicastAddressRow>& rows) = 0;
    virtual int MulticastTable(int family, std::vector<GroupAddressRow>& rows) = 0;
    virtual int AnycastTable(int family, std::vector<GroupAddressRow>& rows) = 0;
    virtual int InterfaceTable(std::vector<InterfaceRow>& rows) = 0;
};

IpAddressTables& SystemIpAddressTables();
