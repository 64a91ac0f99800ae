#pragma once

#include <cstdint>
#include <string>

// A number given as text: leading blanks are skipped and the digits up to the first other character
// count; no digits give 0. Values too large for 64 bits stop growing at the largest one.
std::int64_t ReadDecimal(const std::string& text);

// A port read the same way; ERangeError above 65535.
std::uint16_t ReadPort(const std::string& text);
