#include "netpack/sent_lines.h"

#include <algorithm>

void TSentLines::Acked(std::uint64_t bytes)
{
    const std::uint64_t covered = std::min(bytes, taken);
    while (!lineEnds.empty() && lineEnds.front() <= covered) {
        lineEnds.pop_front();
        ++delivered;
    }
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
    const auto lost = static_cast<std::int64_t>(lineEnds.size());
    lineEnds.clear();
    queued = 0;
    taken = 0;
    return lost;
}
