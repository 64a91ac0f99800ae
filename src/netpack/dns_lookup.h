#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Looks a host name up in a worker thread. The addresses (IPv4 and IPv6 text, in the resolver's order)
// and 0 or a socket error code are handed to done on the main thread, unless the receiver is gone by then.
using TDnsLookupDone = std::function<void(const std::vector<std::string>& addresses, std::uint16_t error)>;
void LookupHostAddresses(const std::string& host, QObject* receiver, TDnsLookupDone done);
