/*
 * Records the running end offset of each written line, while handed counts bytes passed to the
 * driver. Lines of 5 and 3 bytes give ends 5 and 8; with handed 8 and the driver holding 2,
 * DriverHolds drops end 5 (5 + 2 ≤ 8) and Drop reports 1.
 */
#include "comport/unsent_lines.h"

void TUnsentLines::Written(std::uint64_t bytes)
{
    written += bytes;
    lineEnds.push_back(written);
}

void TUnsentLines::DriverHolds(std::uint64_t bytes)
{
    while (!lineEnds.empty() && lineEnds.front() + bytes <= handed) {
        lineEnds.pop_front();
    }
}

std::int64_t TUnsentLines::Drop(std::uint64_t driverHeld)
{
    DriverHolds(driverHeld);
    const auto lost = static_cast<std::int64_t>(lineEnds.size());
    lineEnds.clear();
    written = 0;
    handed = 0;
    return lost;
}
