#pragma once

#include <cstdint>
#include <functional>

// The wall clock that OCSP answers and kept TLS sessions are judged by, in seconds since 1970; tests
// replace it to move time.
std::int64_t OcspTimeNow();

// An empty function restores the system clock.
using TOcspClock = std::function<std::int64_t()>;
void SetOcspClock(TOcspClock clock);
