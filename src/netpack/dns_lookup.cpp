/*
 * Turns resolver results into address text, each address once, and orders such lists for a socket
 * family. ResolveHostAddresses blocks on getaddrinfo, while LookupHostAddresses hands the name to
 * the application's asynchronous resolver. Both fill their lists through AddAddressText, and
 * AddressesForFamily then filters and reorders a list.
 */
#include "netpack/dns_lookup.h"

#include "netpack/dns_resolver.h"
#include "netpack/net_address.h"
#include "netpack/socket_errors.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netdb.h>

std::uint16_t ResolveHostAddresses(const std::string& host, std::vector<std::string>& addresses)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // SOCK_STREAM keeps getaddrinfo from returning the same address once for each socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result != 0) {
        // Only EAI_AGAIN counts as temporary; every other failure means the host is not found.
        return result == EAI_AGAIN ? sockErrTryAgain : sockErrHostNotFound;
    }
    // The list is added to, not cleared, so an address already in it is not added twice.
    for (const addrinfo* item = found; item; item = item->ai_next) {
        AddAddressText(addresses, item->ai_addr);
    }
    ::freeaddrinfo(found);
    return addresses.empty() ? sockErrHostNotFound : sockErrNone;
}

void AddAddressText(std::vector<std::string>& addresses, const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes =
        address->sa_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    if (::inet_ntop(address->sa_family, bytes, text, sizeof text) &&
        std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
        addresses.push_back(text);
    }
}

std::vector<std::string> AddressesForFamily(const std::vector<std::string>& addresses, TSocketFamily family)
{
    const bool wantIPv6 = family == sfIPv6 || family == sfAnyIPv6;
    const bool onlyOne = family == sfIPv4 || family == sfIPv6;
    std::vector<std::string> preferred;
    std::vector<std::string> others;
    for (const std::string& address : addresses) {
        // For example [v4a, v6b, v4c] with sfAnyIPv6 gives [v6b, v4a, v4c], and with sfIPv6 only
        // [v6b].
        if (family == sfAny || IsIPv6Address(address) == wantIPv6) {
            preferred.push_back(address);
        } else if (!onlyOne) {
            others.push_back(address);
        }
    }
    preferred.insert(preferred.end(), others.begin(), others.end());
    return preferred;
}

void LookupHostAddresses(const std::string& host, QObject* receiver, TDnsLookupDone done)
{
    TDnsResolver::Application().Lookup(host, receiver, std::move(done));
}
