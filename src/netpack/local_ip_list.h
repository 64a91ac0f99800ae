#pragma once

#include "netpack/socket_types.h"

#include <string>
#include <vector>

// The machine's own addresses of one family (sfIPv4 or sfIPv6) on interfaces that are up, as texts for
// TCP: the addresses of the network first, the loopback ones last.
std::vector<std::string> LocalIPList(TSocketFamily family);
