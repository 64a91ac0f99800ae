/*
 * Records each line's end as a running byte offset; acknowledgements move a front index past the
 * ends they cover, which count as delivered until TakeDelivered, and Drop counts the rest as lost
 * and resets every count.
 */
#include "netpack/sent_lines.h"

#include <algorithm>

void TSentLines::EndLine()
{
    if (first == lineEnds.size()) {
        lineEnds.clear();
        first = 0;
    } else if (first >= 64 && first * 2 >= lineEnds.size()) {
        // Compacts only when at least 64 delivered ends make up half the vector or more, so
        // erasing stays rare.
        lineEnds.erase(lineEnds.begin(), lineEnds.begin() + static_cast<std::ptrdiff_t>(first));
        first = 0;
    }
    lineEnds.push_back(queued);
}

void TSentLines::Acked(std::uint64_t bytes)
{
    const std::uint64_t covered = std::min(bytes, taken);
    const std::size_t before = first;
    // With ends 5 and 12 and 10 bytes acknowledged, only the first line is passed and counted.
    while (first < lineEnds.size() && lineEnds[first] <= covered) {
        ++first;
    }
    delivered += static_cast<std::int64_t>(first - before);
}

std::int64_t TSentLines::TakeDelivered()
{
    const std::int64_t count = delivered;
    delivered = 0;
    return count;
}

std::int64_t TSentLines::Drop(std::uint64_t acked)
{
    Acked(acked);
    const auto lost = static_cast<std::int64_t>(lineEnds.size() - first);
    lineEnds = std::vector<std::uint64_t>(); // a stalled connection's room goes with it
    first = 0;
    queued = 0;
    taken = 0;
    return lost;
}
