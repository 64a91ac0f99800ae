#pragma once

#include "engine/channel_info.h"
#include "helpers/date_time_format.h"

#include <cstdint>
#include <string>

namespace lines {

// What building a line needs from the engine: the channel table, the clock and names, the log and the
// progress list. The main window implements it; tests implement it without a window.
class TLineHost
{
public:
    virtual ~TLineHost() = default;

    virtual TChannelInfos& Channels() = 0;
    virtual std::int32_t TotChannels() const = 0;
    // The engine's CurTime, read afresh for every line since each log line moves it on.
    virtual TDateTime LineTime() const = 0;
    // The computer name in upper case.
    virtual const std::string& ComputerName() const = 0;
    virtual const std::string& HttpUserAgent() const = 0;
    virtual bool InServiceMode() const = 0;
    virtual void AddInfoLog(std::int32_t channel, std::int32_t kind, const std::string& message) = 0;
    // Marks the channel's progress row active and sets its "Total" and "Last Line" columns, when the
    // list holds a row for the channel.
    virtual void ShowLineProgress(std::int32_t channel, const std::string& total,
                                  const std::string& lastLine) = 0;
};

} // namespace lines
