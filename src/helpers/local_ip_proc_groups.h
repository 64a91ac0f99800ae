#pragma once

#include "helpers/local_ip_tables.h"

#include <string>
#include <vector>

// The multicast groups and anycast addresses the kernel lists in /proc/net. Each parser takes the file's
// text; a line it does not understand is passed over.

// /proc/net/igmp: an interface line ("1\tlo        :     1      V3") followed by one line per group, which
// begins with a tab and gives the group as the kernel's 32-bit value in hexadecimal.
std::vector<GroupAddressRow> ParseIgmpGroups(const std::string& text);

// /proc/net/igmp6 and /proc/net/anycast6: one line per address: interface index, interface name and the
// address in 32 hexadecimal digits, then columns of no interest.
std::vector<GroupAddressRow> ParseIpv6AddressLines(const std::string& text);

// Reads one such file into rows. A file that is not there (no IPv6 in the kernel) lists nothing; any
// other failure gives its errno code.
int ReadProcAddressFile(const std::string& fileName,
                        std::vector<GroupAddressRow> (*parse)(const std::string& text),
                        std::vector<GroupAddressRow>& rows);
