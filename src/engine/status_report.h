#pragma once

#include "engine/channel_info.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The state of each client of a channel, by client number; element 0 is not used.
using TClientStates = std::vector<std::uint8_t>;

TClientStates ClientStates(const TChannelInfo& channel);

// Passes the status lines of one channel to `log`, one at a time: the lines sent and the last serial
// number, per client and with the channel's totals when it has two or more clients, and the lines the
// channel counted as sent that never went, when there are any. The clients' states are the ones given, so
// that a report written once the clients have stopped shows the states they ran in. Counts carry the
// locale's thousands separator. A client in an unknown state raises, ending the report at that line.
void ReportChannelStatus(const TChannelInfo& channel, const TClientStates& states,
                         const std::function<void(const std::string&)>& log);
