#pragma once

#include "engine/lines/line_host.h"

#include <cstdint>

namespace lines {

// Builds the next line for one client of a channel into the client's LastLine, which stays empty when
// there is nothing to send: the expanded template or mask, the next text-file line, the next binary
// block, or an HTTP request. Invalid channel or client numbers are ignored. Errors of the file stream
// reach the caller.
void BuildLine(TLineHost& host, std::int32_t channel, std::int32_t client);

} // namespace lines
