#pragma once

#include "platform/firewall_policy.h"

#include <cstdint>
#include <string>

// Makes sure the firewall lets the program at AppPathName through, by rules named after EntryName in the
// group GroupName. Mode 0: one inbound rule named EntryName; 1: the inbound rule EntryName + " (All-In)";
// 2: the outbound rule EntryName + " (All-Out)"; 3: both, their results joined by CR LF; others: nothing.
// An empty AppPathName removes the rules instead. Result holds one line per rule handled, or the error
// that ended the handling; errors that are not the program's own exceptions pass on to the caller.
void SetFirewallRules(FirewallPolicy& Policy, const std::string& EntryName, const std::string& GroupName,
                      const std::string& Description, const std::string& AppPathName, std::uint8_t Mode,
                      std::string& Result);
