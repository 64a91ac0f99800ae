#include "helpers/general.h"
#include "platform/locale_formats.h"

#include <cstdint>

namespace {

bool IsDecimalDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

} // namespace

int HexDigitValue(char ch)
{
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    if (ch >= 'A' && ch <= 'F') {
        return ch - 'A' + 10;
    }
    return -1;
}

// Leading blanks, an optional sign right before the number, then "$", "x", "X", "0x" or "0X" and up to
// eight significant hex digits (all 32 bits: $FFFFFFFF is -1), or decimal digits. Anything else gives
// the value of the digits read so far, without the sign. A decimal number beyond the signed 32-bit
// range stops at the digit that would overflow.
std::int32_t TextToInt(const std::string& s)
{
    size_t pos = 0;
    while (pos < s.size() && s[pos] == ' ') {
        ++pos;
    }
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        negative = s[pos] == '-';
        ++pos;
    }
    const auto at = [&s](size_t index) { return index < s.size() ? s[index] : '\0'; };

    std::uint32_t value = 0;
    bool hex = false;
    if (at(pos) == '$' || at(pos) == 'x' || at(pos) == 'X') {
        hex = true;
        pos += 1;
    } else if (at(pos) == '0' && (at(pos + 1) == 'x' || at(pos + 1) == 'X')) {
        hex = true;
        pos += 2;
    }

    const size_t digitsStart = pos;
    if (hex) {
        int significant = 0;
        for (; HexDigitValue(at(pos)) >= 0; ++pos) {
            if (value != 0 || HexDigitValue(at(pos)) != 0) {
                if (++significant > 8) {
                    break;
                }
            }
            value = value * 16 + std::uint32_t(HexDigitValue(at(pos)));
        }
    } else {
        const std::uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
        for (; IsDecimalDigit(at(pos)); ++pos) {
            const std::uint64_t next = std::uint64_t(value) * 10 + std::uint64_t(at(pos) - '0');
            if (next > limit) {
                break;
            }
            value = std::uint32_t(next);
        }
    }

    const bool complete = pos == s.size() && pos > digitsStart;
    if (complete && negative) {
        value = 0u - value;
    }
    return std::int32_t(value);
}

std::string InsertThousands(const std::string& digits)
{
    const bool signedText = digits.size() > 1 && digits[0] == '-';
    const std::string group = signedText ? digits.substr(1) : digits;
    if (group.size() <= 3) {
        return digits;
    }
    const char separator = FormatSettings().ThousandSeparator;
    const size_t leading = (group.size() - 1) % 3 + 1;
    std::string result = group.substr(0, leading);
    for (size_t pos = leading; pos < group.size(); pos += 3) {
        result += separator;
        result += group.substr(pos, 3);
    }
    return signedText ? "-" + result : result;
}

std::string IntToGroupedStr(std::int64_t n)
{
    return InsertThousands(std::to_string(n));
}

std::string IntToZeroPadded(std::int32_t n, std::uint8_t width)
{
    return PadLeftTo(LeftChars(std::to_string(n), width), '0', width);
}
