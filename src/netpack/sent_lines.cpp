#include "netpack/sent_lines.h"

void TSentLines::EndLine()
{
    // A line the system took at once (as by a flush) is not waiting.
    if (queued > taken) {
        lineEnds.push_back(queued);
    }
}

void TSentLines::Taken(std::uint64_t bytes)
{
    taken += bytes;
    while (!lineEnds.empty() && lineEnds.front() <= taken) {
        lineEnds.pop_front();
    }
}

std::int64_t TSentLines::Drop()
{
    const auto lost = static_cast<std::int64_t>(lineEnds.size());
    lineEnds.clear();
    queued = 0;
    taken = 0;
    return lost;
}
