#pragma once

#include <cstdint>
#include <limits>

// Counters stop at their largest value instead of turning negative.
inline void CountOne(std::int32_t& counter)
{
    if (counter < std::numeric_limits<std::int32_t>::max()) {
        ++counter;
    }
}
