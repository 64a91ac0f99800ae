#pragma once

#include "helpers/local_ip_addresses.h"
#include "helpers/serial_ports.h"
#include "platform/firewall_policy.h"

#include <string>

// One line per port: its name, " REMOVED -" when it is not present, its description, then its device
// and location when known; lines separated by CR LF.
std::string SerialPortsEntry(const TSerialPorts& ports);

// "Local PC Addresses: ", CR LF, then one line per address ending in CR LF, leaving out multicast groups
// and the loopback addresses. An IPv6 prefix ("/64") follows its address without a second "/".
std::string LocalAddressesEntry(const TIpAddrInfos& addresses);

// The firewall entry: the program's rules set on the policy for the program at programPath, or why the
// firewall could not be reached; on a system without an application firewall (no policy), that the
// program manages no rule there.
std::string FirewallEntry(FirewallPolicy* policy, const std::string& programPath);
