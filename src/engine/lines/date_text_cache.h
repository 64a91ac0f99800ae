#pragma once

#include "helpers/date_time_format.h"

#include <string>
#include <string_view>

namespace lines {

// FormatDateTime for the line builder. The engine's clock moves once a tick, so every line of a tick
// formats the same few patterns with the same time: each text is made once and kept until the time,
// the pattern or the locale record changes.
const std::string& CachedDateText(std::string_view format, TDateTime value);

} // namespace lines
