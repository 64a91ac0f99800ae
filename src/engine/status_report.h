#pragma once

#include "engine/channel_info.h"

#include <functional>
#include <string>

// Passes the status lines of one channel to `log`, one at a time: the lines sent and the last serial
// number, per client and with the channel's totals when it has two or more clients, and the lines the
// channel counted as sent that never went, when there are any. Counts carry the locale's thousands
// separator. A client in an unknown state raises, ending the report at that line.
void ReportChannelStatus(const TChannelInfo& channel, const std::function<void(const std::string&)>& log);
