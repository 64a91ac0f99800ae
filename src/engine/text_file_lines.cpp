#include "engine/text_file_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::size_t FirstScanWindow = 256;

// The first CR or LF from `from`, or `end`. Each window is searched for LF and then for CR up to that LF,
// both at memchr speed; a window without either doubles, so a long line costs few calls and a file that
// ends its lines in CR alone is not searched to its end for an LF at every line.
const char* FindLineEnd(const char* from, const char* end)
{
    std::size_t window = FirstScanWindow;
    while (from < end) {
        const char* stop = from + std::min(window, static_cast<std::size_t>(end - from));
        const auto* lf =
            static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(stop - from)));
        const char* crStop = lf != nullptr ? lf : stop;
        const auto* cr =
            static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(crStop - from)));
        if (cr != nullptr) {
            return cr;
        }
        if (lf != nullptr) {
            return lf;
        }
        from = stop;
        window *= 2;
    }
    return end;
}

} // namespace

TTextFileLines::TTextFileLines(std::string_view bytes)
    : bytes_(std::make_unique_for_overwrite<char[]>(bytes.size())), size_(bytes.size())
{
    std::copy(bytes.begin(), bytes.end(), bytes_.get());
}

TTextFileLines::TTextFileLines(std::unique_ptr<char[]> bytes, std::size_t size)
    : bytes_(std::move(bytes)), size_(size)
{
}

std::shared_ptr<const TTextFileLines> TTextFileLines::Read(int fd, std::size_t size)
{
    // Not filled first: only the pages that reading writes take memory.
    auto bytes = std::make_unique_for_overwrite<char[]>(size);
    std::size_t held = 0;
    while (held < size) {
        const ssize_t count = ::read(fd, bytes.get() + held, size - held);
        if (count == 0) {
            break;
        }
        if (count < 0 && errno != EINTR) {
            return nullptr;
        }
        held += count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    return std::shared_ptr<const TTextFileLines>(new TTextFileLines(std::move(bytes), held));
}

std::string_view TTextFileLines::LineAt(std::size_t pos, std::size_t& next) const
{
    const char* begin = bytes_.get();
    const char* end = begin + size_;
    const char* start = begin + std::min(pos, size_);
    const char* lineEnd = FindLineEnd(start, end);
    const char* after = lineEnd;
    if (after < end) {
        ++after;
        if (*lineEnd == '\r' && after < end && *after == '\n') {
            ++after;
        }
    }
    next = static_cast<std::size_t>(after - begin);
    return {start, static_cast<std::size_t>(lineEnd - start)};
}

bool TTextFileLines::HoldsLines(std::size_t count) const
{
    std::size_t pos = 0;
    std::size_t found = 0;
    while (found < count && pos < size_) {
        LineAt(pos, pos);
        ++found;
    }
    return found >= count;
}
