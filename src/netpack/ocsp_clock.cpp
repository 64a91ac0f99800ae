/*
 * Holds one replaceable clock in a function-local static; OcspTimeNow uses the system time
 * whenever that clock is empty.
 */
#include "netpack/ocsp_clock.h"

#include <ctime>

namespace {

TOcspClock& ocspClock()
{
    static TOcspClock clock;
    return clock;
}

} // namespace

std::int64_t OcspTimeNow()
{
    const TOcspClock& clock = ocspClock();
    return clock ? clock() : static_cast<std::int64_t>(std::time(nullptr));
}

void SetOcspClock(TOcspClock clock)
{
    ocspClock() = std::move(clock);
}
