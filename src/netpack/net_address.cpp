/*
 * Converts between address texts, system socket address records and QHostAddress values. Parsing
 * goes through inet_pton, with parseIPv6 adding the "%zone" suffix for IPv6, and text goes back
 * out through inet_ntop with a numeric scope, so a named zone read in comes back as its interface
 * index.
 */
#include "netpack/net_address.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A zone of digits is the scope number, other text an interface name: "fe80::1%2" gives scope 2,
// "fe80::1%eth0" the index of that interface, and an unknown name or a bare "%" fails.
bool parseIPv6(const std::string& text, in6_addr& address, std::uint32_t& scope)
{
    const std::size_t percent = text.find('%');
    const std::string bare = text.substr(0, percent);
    if (::inet_pton(AF_INET6, bare.c_str(), &address) != 1) {
        return false;
    }
    scope = 0;
    if (percent == std::string::npos) {
        return true;
    }
    const std::string zone = text.substr(percent + 1);
    if (zone.empty()) {
        return false;
    }
    if (zone.find_first_not_of("0123456789") == std::string::npos) {
        const unsigned long long number = std::strtoull(zone.c_str(), nullptr, 10);
        scope = static_cast<std::uint32_t>(number);
        // More than 10 digits, or a value above UINT32_MAX such as 4294967296, is rejected.
        return zone.size() <= 10 && number <= UINT32_MAX;
    }
    scope = ::if_nametoindex(zone.c_str());
    return scope != 0;
}

} // namespace

bool IsIPv4Address(const std::string& text)
{
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool IsIPv6Address(const std::string& text)
{
    in6_addr address{};
    std::uint32_t scope = 0;
    return parseIPv6(text, address, scope);
}

bool IsIpAddress(const std::string& text, TSocketFamily* family)
{
    TSocketFamily found = sfAny;
    // IPv4 is tried first, so a dotted text is always reported as IPv4.
    if (IsIPv4Address(text)) {
        found = sfIPv4;
    } else if (IsIPv6Address(text)) {
        found = sfIPv6;
    } else {
        return false;
    }
    if (family) {
        *family = found;
    }
    return true;
}

bool IPv6Present()
{
    // The probe runs once per process, at the first call, under the language's thread-safe static
    // initialisation; the socket is only opened and closed.
    static const bool present = [] {
        const int probe = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (probe < 0) {
            return false;
        }
        ::close(probe);
        return true;
    }();
    return present;
}

bool FillSockAddr4(sockaddr_in& record, const std::string& address, std::uint16_t port)
{
    // The text is parsed before the record is touched, so a bad text leaves the record as it was.
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
        return false;
    }
    record = sockaddr_in{};
    record.sin_family = AF_INET;
    record.sin_port = htons(port);
    record.sin_addr = parsed;
    return true;
}

bool FillSockAddr6(sockaddr_in6& record, const std::string& address, std::uint16_t port)
{
    in6_addr parsed{};
    std::uint32_t scope = 0;
    if (!parseIPv6(address, parsed, scope)) {
        return false;
    }
    record = sockaddr_in6{};
    record.sin6_family = AF_INET6;
    record.sin6_port = htons(port);
    record.sin6_addr = parsed;
    record.sin6_scope_id = scope;
    return true;
}

QHostAddress SockAddrHost(const sockaddr_in& record)
{
    return QHostAddress(reinterpret_cast<const sockaddr*>(&record));
}

QHostAddress SockAddrHost(const sockaddr_in6& record)
{
    return QHostAddress(reinterpret_cast<const sockaddr*>(&record));
}

void StoreSockAddr(sockaddr_in& record, const QHostAddress& host, std::uint16_t port)
{
    record = sockaddr_in{};
    record.sin_family = AF_INET;
    record.sin_port = htons(port);
    bool isIPv4 = false;
    const quint32 address = host.toIPv4Address(&isIPv4);
    record.sin_addr.s_addr = isIPv4 ? htonl(address) : 0;
}

void StoreSockAddr(sockaddr_in6& record, const QHostAddress& host, std::uint16_t port)
{
    record = sockaddr_in6{};
    record.sin6_family = AF_INET6;
    record.sin6_port = htons(port);
    const Q_IPV6ADDR address = host.toIPv6Address();
    std::memcpy(&record.sin6_addr, &address, sizeof record.sin6_addr);
    const QString zone = host.scopeId();
    if (!zone.isEmpty()) {
        bool numeric = false;
        const uint number = zone.toUInt(&numeric);
        // A numeric zone is the scope itself; a name becomes its interface index, which is 0 when
        // no interface has that name.
        record.sin6_scope_id = numeric ? number : ::if_nametoindex(zone.toLatin1().constData());
    }
}

std::string SockAddrText(const sockaddr_in& record)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &record.sin_addr, text, sizeof text);
    return text;
}

std::string SockAddrText(const sockaddr_in6& record)
{
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &record.sin6_addr, text, sizeof text);
    std::string result = text;
    if (record.sin6_scope_id != 0) {
        result += "%" + std::to_string(record.sin6_scope_id);
    }
    return result;
}
