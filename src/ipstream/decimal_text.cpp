/*
 * Reads leading decimal digits into a saturating 64-bit value, and a port number checked against
 * 65535.
 */
#include "ipstream/decimal_text.h"

#include "platform/exception.h"

#include <limits>

std::int64_t ReadDecimal(const std::string& text)
{
    std::size_t pos = text.find_first_not_of(' ');
    std::int64_t value = 0;
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        const int digit = text[pos] - '0';
        // value * 10 + digit would pass the limit exactly when value exceeds (limit - digit) / 10,
        // so this test keeps the multiplication from overflowing.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return value;
}

std::uint16_t ReadPort(const std::string& text)
{
    const std::int64_t port = ReadDecimal(text);
    if (port > 65535) {
        throw ERangeError();
    }
    return static_cast<std::uint16_t>(port);
}
