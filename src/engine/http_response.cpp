/*
 * Collects the header of an HTTP response and reads it. AddHttpHeaderText appends incoming text,
 * capped at HttpHeaderMax, and returns where the blank line ending the header lies.
 * HttpResponseLength turns Content-Length into the expected total size of the response, and
 * HttpResultText returns the status text from the first line.
 */
#include "engine/http_response.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace {

// Matched case-sensitively; a key in other casing gives a length of 0.
constexpr std::string_view LengthKey = "Content-Length:";
constexpr std::size_t LengthChars = 9;
constexpr std::size_t ResultChars = 99;

} // namespace

std::size_t AddHttpHeaderText(std::string& response, const std::string& line)
{
    // Once the buffer is full, nothing is added and npos is returned, just as when the end has not
    // yet arrived.
    if (response.size() >= HttpHeaderMax) {
        return std::string::npos;
    }
    // Searching from three characters back finds a CR LF CR LF that is split across two appends.
    const std::size_t searchFrom = response.size() < 3 ? 0 : response.size() - 3;
    response.append(line, 0, HttpHeaderMax - response.size());
    return response.find("\r\n\r\n", searchFrom);
}

std::int32_t HttpResponseLength(const std::string& response, std::size_t headerEnd)
{
    const std::size_t key = response.find(LengthKey);
    if (key == std::string::npos) {
        return 0;
    }
    // The one character after the colon is skipped, and any further spaces are skipped below.
    // Example: "Content-Length: 512" with headerEnd 100 gives 512 + 100 + 4 = 616.
    const std::size_t first = key + LengthKey.size() + 1;
    const std::string_view digits =
        first < response.size() ? std::string_view(response).substr(first, LengthChars) : std::string_view();
    std::size_t pos = digits.find_first_not_of(' ');
    std::int64_t bodyLength = 0;
    for (; pos < digits.size() && digits[pos] >= '0' && digits[pos] <= '9'; ++pos) {
        bodyLength = bodyLength * 10 + (digits[pos] - '0');
    }
    // The header block: everything before the empty line, and its CR LF CR LF.
    const std::int64_t total = bodyLength + static_cast<std::int64_t>(headerEnd) + 4;
    // Clamped so that a long run of digits cannot overflow the int32 result.
    return static_cast<std::int32_t>(std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max()));
}

std::optional<std::string> HttpResultText(const std::string& response)
{
    const std::size_t blank = response.find(' ');
    if (blank == std::string::npos || blank == 0) {
        return std::nullopt;
    }
    // The status text is whatever follows the first space, up to 99 characters. If no CR LF lies
    // within them, an empty string is returned rather than nullopt.
    const std::string after = response.substr(blank + 1, ResultChars);
    const std::size_t lineEnd = after.find("\r\n");
    return lineEnd == std::string::npos ? std::string() : after.substr(0, lineEnd);
}
