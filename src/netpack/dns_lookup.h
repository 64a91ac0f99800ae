#pragma once

#include "netpack/socket_types.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <vector>

// Looks a host name up and blocks until the resolver answers, for a thread that may wait: the addresses
// (IPv4 and IPv6 text, in the resolver's order, each once) and 0 or a socket error code.
std::uint16_t ResolveHostAddresses(const std::string& host, std::vector<std::string>& addresses);

// Adds the text of an IPv4 or IPv6 address to the list, unless the list has it already.
void AddAddressText(std::vector<std::string>& addresses, const sockaddr* address);

// The addresses a socket of the family may use, those of its preferred family first: sfIPv4 and sfIPv6
// keep their own family only, sfAnyIPv4 and sfAnyIPv6 put theirs first, sfAny keeps the resolver's order.
std::vector<std::string> AddressesForFamily(const std::vector<std::string>& addresses, TSocketFamily family);

// Looks a host name up without blocking, beside every other lookup (the application's TDnsResolver). The
// addresses and 0 or a socket error code are handed to done from the event loop, unless the receiver is
// gone by then.
using TDnsLookupDone = std::function<void(const std::vector<std::string>& addresses, std::uint16_t error)>;
void LookupHostAddresses(const std::string& host, QObject* receiver, TDnsLookupDone done);
