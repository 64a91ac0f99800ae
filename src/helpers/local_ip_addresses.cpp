/*
 * Builds the list of local IP addresses from an IpAddressTables source. Unicast rows are converted
 * one by one with their mask, origin names and creation time. With AllKinds, multicast and anycast
 * rows follow with a fixed type and state. With IfNames, interface texts are joined in afterwards
 * by matching the interface index. The text helpers render socket addresses as dotted IPv4 or
 * bracketed IPv6 with an optional scope. The overload without a tables argument uses
 * SystemIpAddressTables().
 */
#include "helpers/local_ip_addresses.h"

#include <arpa/inet.h>
#include <array>
#include <utility>

namespace {

// An origin value is the index into these tables, so the order matters. The same value can name
// different origins: 4 is "Router Advert" as a prefix but "Link Layer" as a suffix.
constexpr std::array<const char*, 5> kPrefixOriginNames = {"Other", "Manual", "Well Known", "Dhcp",
                                                           "Router Advert"};
constexpr std::array<const char*, 6> kSuffixOriginNames = {"Other", "Manual",     "Well Known",
                                                           "Dhcp",  "Link Layer", "Random"};
// Bit values with their names; Ipv4AddrFlagsText lists the set bits in this order.
constexpr std::array<std::pair<std::uint32_t, const char*>, 6> kIpv4AddrFlagNames = {{
    {1, "Primary"},
    {4, "Dynamic"},
    {8, "Disconnected"},
    {64, "Being Deleted"},
    {128, "Transient"},
    {256, "Published in DNS"},
}};
// 10,000,000 hundred-nanosecond units per second times 86,400 seconds.
constexpr double kFileTimeUnitsPerDay = 864'000'000'000.0;
constexpr double kDaysFrom1601To1899 = 109'205.0;

// Any value outside the table, negative included, gives empty text instead of an out-of-range
// read.
template <size_t N> std::string OriginName(const std::array<const char*, N>& names, std::int32_t origin)
{
    return origin >= 0 && static_cast<size_t>(origin) < N ? names[static_cast<size_t>(origin)] : "";
}

bool OnInterface(std::uint32_t rowIndex, std::uint32_t IfIndex)
{
    // An IfIndex of 0 selects every interface.
    return IfIndex == 0 || rowIndex == IfIndex;
}

// Group rows carry no prefix or origin data, so only the type, the fixed state text, the address
// and the scope are filled.
void AddGroupAddresses(const std::vector<GroupAddressRow>& rows, std::uint8_t ipType, const char* ipState,
                       std::uint32_t IfIndex, TIpAddrInfos& List)
{
    for (const GroupAddressRow& row : rows) {
        if (!OnInterface(row.InterfaceIndex, IfIndex)) {
            continue;
        }
        TIpAddrInfo info;
        info.IpAddress = SockAddrToText(row.Address);
        info.IpType = ipType;
        info.IpState = ipState;
        info.SockAddr = row.Address;
        info.InterfaceIndex = row.InterfaceIndex;
        info.ScopeId = row.ScopeId;
        List.push_back(info);
    }
}

// If the interface query fails or returns nothing, the texts stay empty. For each address the
// first row with the same index wins.
void FillInterfaceTexts(IpAddressTables& Tables, TIpAddrInfos& List)
{
    std::vector<InterfaceRow> interfaces;
    if (Tables.InterfaceTable(interfaces) != 0 || interfaces.empty()) {
        return;
    }
    for (TIpAddrInfo& info : List) {
        for (const InterfaceRow& row : interfaces) {
            if (row.InterfaceIndex == info.InterfaceIndex) {
                info.InterfaceName = row.InterfaceName;
                info.InterfaceDesc = row.InterfaceDesc;
                info.InterfaceAlias = row.InterfaceAlias;
                break;
            }
        }
    }
}

} // namespace

int GetLocalIpAddrList(IpAddressTables& Tables, TIpAddrInfos& List, int Family, bool AllKinds, bool IfNames,
                       std::uint32_t IfIndex)
{
    // This returns before List.clear(), so List keeps its previous contents when the tables cannot
    // be loaded.
    if (!Tables.Load()) {
        return IpAddrTablesUnavailable;
    }
    List.clear();
    std::vector<UnicastAddressRow> unicast;
    // A failed unicast query does not stop the group queries. With AllKinds its code is
    // overwritten by theirs.
    int result = Tables.UnicastTable(Family, unicast);
    if (result == 0) {
        for (const UnicastAddressRow& row : unicast) {
            if (OnInterface(row.InterfaceIndex, IfIndex)) {
                List.push_back(UnicastRowToAddrInfo(row));
            }
        }
    }
    if (AllKinds) {
        std::vector<GroupAddressRow> groups;
        result = Tables.MulticastTable(Family, groups);
        if (result == 0) {
            AddGroupAddresses(groups, 2, "Multicast", IfIndex, List);
        }
        result = Tables.AnycastTable(Family, groups);
        if (result == 0) {
            AddGroupAddresses(groups, 1, "Anycast", IfIndex, List);
        }
    }
    if (IfNames) {
        FillInterfaceTexts(Tables, List);
    }
    // A failed interface query never changes the returned code.
    return result;
}

int GetLocalIpAddrList(TIpAddrInfos& List, int Family, bool AllKinds, bool IfNames, std::uint32_t IfIndex)
{
    return GetLocalIpAddrList(SystemIpAddressTables(), List, Family, AllKinds, IfNames, IfIndex);
}

TIpAddrInfo UnicastRowToAddrInfo(const UnicastAddressRow& Row)
{
    TIpAddrInfo info;
    info.IpAddress = SockAddrToText(Row.Address);
    info.IpMask = Row.Address.Generic.sa_family == AF_INET ? PrefixToMask(Row.OnLinkPrefixLength)
                                                           : "/" + std::to_string(Row.OnLinkPrefixLength);
    info.IpType = 0;
    info.IpState = OriginName(kPrefixOriginNames, Row.PrefixOrigin);
    // The suffix name is added only when the two origins differ. A prefix of 4 with a suffix of 5
    // gives "Router Advert, Random", while 1 with 1 gives just "Manual".
    if (Row.SuffixOrigin != Row.PrefixOrigin) {
        info.IpState += ", " + OriginName(kSuffixOriginNames, Row.SuffixOrigin);
    }
    info.SockAddr = Row.Address;
    info.InterfaceIndex = Row.InterfaceIndex;
    info.PrefixOrigin = Row.PrefixOrigin;
    info.SuffixOrigin = Row.SuffixOrigin;
    info.ValidLifetime = Row.ValidLifetime;
    info.DadState = Row.DadState;
    info.ScopeId = Row.ScopeId;
    info.CreatedAt = FileTimeToDateTimeValue(Row.CreationTimeStamp);
    return info;
}

std::string SockAddrToText(const TSockAddr& Address)
{
    switch (Address.Generic.sa_family) {
    case AF_INET:
        return Ipv4ToText(Address.Ipv4.sin_addr);
    case AF_INET6:
        return Ipv6ToText(Address.Ipv6.sin6_addr, Address.Ipv6.sin6_scope_id);
    default:
        return {};
    }
}

std::string Ipv4ToText(const in_addr& Address)
{
    // in_addr holds its bytes in network order, so reading them in memory order gives the dotted
    // parts left to right.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&Address);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

std::string Ipv6ToText(const in6_addr& Address, std::uint32_t ScopeId)
{
    char text[INET6_ADDRSTRLEN] = {};
    // If inet_ntop fails, the result is empty text, without brackets.
    if (inet_ntop(AF_INET6, &Address, text, sizeof(text)) == nullptr) {
        return {};
    }
    // Brackets are always added; the "%" and scope go inside them only when the scope is nonzero.
    std::string result = std::string("[") + text;
    if (ScopeId != 0) {
        result += "%" + std::to_string(ScopeId);
    }
    return result + "]";
}

std::string PrefixToMask(std::uint8_t PrefixLength)
{
    if (PrefixLength < 8 || PrefixLength > 30) {
        return {};
    }
    const std::uint32_t mask = 0xFFFFFFFFu << (32 - PrefixLength);
    return std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 0xFF) + "." +
           std::to_string((mask >> 8) & 0xFF) + "." + std::to_string(mask & 0xFF);
}

std::string Ipv4AddrFlagsText(std::uint32_t Flags)
{
    std::string text;
    for (const auto& [flag, name] : kIpv4AddrFlagNames) {
        if ((Flags & flag) != 0) {
            // The separator goes only between names, so Flags 5 gives "Primary, Dynamic".
            text += (text.empty() ? "" : ", ") + std::string(name);
        }
    }
    return text;
}

TDateTime FileTimeToDateTimeValue(std::int64_t FileTime)
{
    // For example, a FileTime of exactly 109,205 days' worth of units (109,205 × 864e9) gives 0.
    return static_cast<double>(FileTime) / kFileTimeUnitsPerDay - kDaysFrom1601To1899;
}
