/*
 * Compares port names piece by piece: letters case-folded, and each digit run by its value with
 * leading zeros dropped. A tie in that order is broken by the raw bytes.
 */
#include "helpers/serial_port_order.h"

#include <cctype>
#include <compare>
#include <string_view>

namespace {

bool IsDigit(char ch)
{
    return std::isdigit(static_cast<unsigned char>(ch)) != 0;
}

char Folded(char ch)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
}

// The run of digits from `pos`, without its leading zeros; `pos` moves past the run.
std::string_view DigitRun(std::string_view text, std::size_t& pos)
{
    const std::size_t start = pos;
    while (pos < text.size() && IsDigit(text[pos])) {
        ++pos;
    }
    std::string_view run = text.substr(start, pos - start);
    // One digit is kept, so "000" becomes "0" and "007" becomes "7".
    while (run.size() > 1 && run.front() == '0') {
        run.remove_prefix(1);
    }
    return run;
}

std::strong_ordering NaturalOrder(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const std::string_view x = DigitRun(a, i);
            const std::string_view y = DigitRun(b, j);
            // A longer run without leading zeros is the larger number, and runs of equal length
            // compare like their text. No number is ever parsed, so no run can overflow.
            if (x.size() != y.size()) {
                return x.size() <=> y.size();
            }
            if (const int cmp = x.compare(y); cmp != 0) {
                return cmp <=> 0;
            }
            continue;
        }
        if (const char x = Folded(a[i]), y = Folded(b[j]); x != y) {
            return x <=> y;
        }
        ++i;
        ++j;
    }
    // After a common prefix the shorter remainder comes first: "ttyS" before "ttyS1".
    return (a.size() - i) <=> (b.size() - j);
}

} // namespace

bool PortNameBefore(const std::string& a, const std::string& b)
{
    const std::strong_ordering order = NaturalOrder(a, b);
    return order != 0 ? order < 0 : a < b;
}
