#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// The largest text file a channel takes: read whole from the page cache in a fraction of a second, so no
// load holds up the window or a stop for long.
inline constexpr std::int64_t MaxTextFileBytes = std::int64_t(512) * 1024 * 1024;

// A text file's bytes, held once and read only, whose lines are found from a byte position as they are
// sent. A line runs to the first CR or LF, CR LF ending it as one; a last line without an end counts, an
// end at the very end of the file starts no further line, and empty lines count. There is no line index:
// for a file of short lines it would be several times the file.
class TTextFileLines
{
public:
    explicit TTextFileLines(std::string_view bytes);

    // Reads `size` bytes of the open file, or fewer when it has shrunk meanwhile; null when reading fails.
    static std::shared_ptr<const TTextFileLines> Read(int fd, std::size_t size);

    std::size_t Size() const { return size_; }

    // The line that starts at `pos` (below Size()); `next` becomes the position of the line after it,
    // Size() when it was the last.
    std::string_view LineAt(std::size_t pos, std::size_t& next) const;

    // Whether the file holds at least `count` lines; it looks no further than that.
    bool HoldsLines(std::size_t count) const;

private:
    TTextFileLines(std::unique_ptr<char[]> bytes, std::size_t size);

    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};
