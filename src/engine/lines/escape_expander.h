#pragma once

#include "engine/lines/line_host.h"

#include <cstdint>
#include <string>

namespace lines {

// Expands the backslash escapes of a line template for one client of a channel. The static pass
// (dynamic false) leaves the serial number, syslog header, date and time escapes in place for the
// dynamic pass, which expands every escape and counts the channel's serial number on. A template
// without a backslash comes back unchanged; invalid channel or client numbers too.
std::string ExpandEscapes(TLineHost& host, std::int32_t channel, std::int32_t client,
                          const std::string& lineTemplate, bool dynamic);
// The same into a text whose room is kept from line to line; output must not be the template itself.
void ExpandEscapesInto(TLineHost& host, std::int32_t channel, std::int32_t client,
                       const std::string& lineTemplate, bool dynamic, std::string& output);

} // namespace lines
