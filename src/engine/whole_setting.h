#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// A number setting truncated toward zero, held inside 32 bits so that a wild value cannot overflow.
inline std::int32_t TruncSetting(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}
