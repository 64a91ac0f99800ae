#pragma once

#include "engine/channel_info.h"

#include <optional>
#include <string>

// The longest serial line kept; a longer one is cut into lines of this length.
inline constexpr std::int32_t SerialLineMax = 255;

// Adds one received character to the channel's serial line. A control character becomes a blank, and
// CR or LF also ends the line, as does reaching SerialLineMax characters. Returns the finished line.
std::optional<std::string> AddSerialChar(TChannelInfo& channel, char ch);
