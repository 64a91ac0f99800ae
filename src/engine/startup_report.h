#pragma once

#include "helpers/local_ip_addresses.h"
#include "helpers/serial_ports.h"

#include <string>

// One line per port: its name, " REMOVED -" when it is not present, its description, then its device
// and location when known; lines separated by CR LF.
std::string SerialPortsEntry(const TSerialPorts& ports);

// "Local PC Addresses: ", CR LF, then one line per address ending in CR LF, leaving out multicast groups
// and the loopback addresses. An IPv6 prefix ("/64") follows its address without a second "/".
std::string LocalAddressesEntry(const TIpAddrInfos& addresses);
