/*
 * String helpers that count positions from 1 and do not throw on out-of-range input: positions
 * below 1 act as 1, counts past the end shrink to it, and an empty or not-found case gives empty
 * text, '\0' or 0. CopyFromTo builds on CopyToEnd and LeftChars, PadLeftTo on RepeatChar, and
 * HostPortText on BracketIpv6.
 */
#include "helpers/general.h"

#include <algorithm>

std::string CopyFromTo(const std::string& s, int from, int to)
{
    // The count is worked out in long long so that extreme ints cannot overflow, and clamped so
    // the int cast stays in range. For CopyFromTo("hh:mm:ss", 4, 8) the count is 5 and CopyToEnd
    // gives "mm:ss", which is kept whole.
    const long long count = (long long)to - from + 1;
    return LeftChars(CopyToEnd(s, from), int(std::clamp<long long>(count, 0, s.size())));
}

std::string CopyToEnd(const std::string& s, int from)
{
    // Taking the max before the cast keeps a zero or negative position from wrapping to a huge
    // index.
    const size_t start = size_t(std::max(from, 1)) - 1;
    return start < s.size() ? s.substr(start) : std::string();
}

std::string LeftChars(const std::string& s, int n)
{
    return n < 1 ? std::string() : s.substr(0, size_t(n));
}

std::string RightChars(const std::string& s, int n)
{
    if (n < 1) {
        return {};
    }
    return size_t(n) >= s.size() ? s : s.substr(s.size() - size_t(n));
}

char LastCharOf(const std::string& s)
{
    return s.empty() ? '\0' : s.back();
}

void DropLastChar(std::string& s)
{
    if (!s.empty()) {
        s.pop_back();
    }
}

int CharPosition(char ch, const std::string& s)
{
    const size_t found = s.find(ch);
    // The position is 1-based, so 0 can mean "absent".
    return found == std::string::npos ? 0 : int(found) + 1;
}

std::string RepeatChar(char ch, int n)
{
    return n < 1 ? std::string() : std::string(size_t(n), ch);
}

std::string PadLeftTo(const std::string& s, char ch, int width)
{
    // A width at or below the length makes RepeatChar return empty, so longer text comes back
    // uncut.
    return RepeatChar(ch, width - int(s.size())) + s;
}

std::string BoolText(bool b)
{
    return b ? "True" : "False";
}

std::string BracketIpv6(const std::string& addr)
{
    // Text with a colon counts as IPv6 only when it has no dot and no "["; text already bracketed
    // is left as is.
    const bool ipv6 = addr.find(':') != std::string::npos && addr.find_first_of(".[") == std::string::npos;
    return ipv6 ? "[" + addr + "]" : addr;
}

std::string HostPortText(const std::string& addr, const std::string& port)
{
    return BracketIpv6(addr) + ":" + port;
}

std::vector<std::string> SplitTextLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "\r\n", a lone "\r" and a lone "\n" each end a line, and empty lines between breaks are
    // kept. A final break adds no empty line, so "a\r\n\nb\n" gives "a", "", "b".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}
