#pragma once

#include <cstdint>

// 32-bit millisecond tick values. As a target, 0 means due at once and 0xFFFFFFFF never due.
using TTickValue = std::uint32_t;

inline constexpr TTickValue TickAtOnce = 0;
inline constexpr TTickValue TickNever = 0xFFFFFFFF;
inline constexpr std::uint32_t MsecsPerSec = 1000;

// The monotonic clock in milliseconds cut to 32 bits, with 0 and 0xFFFFFFFF replaced by 1.
TTickValue TickNow();
// Start + Msecs, going on past the top as the tick count does; a sum of exactly 0xFFFFFFFF gives 0.
TTickValue TickPlus(TTickValue start, std::uint32_t msecs);
// 0 for a negative count, else TickPlus(TickNow(), msecs).
TTickValue TickAfterMsecs(std::int32_t msecs);
// 0 for a negative count, else TickPlus(TickNow(), secs * 1000); EIntOverflow when that exceeds 32 bits.
TTickValue TickAfterSecs(std::int32_t secs);
// Whether the target is due: now has reached or passed it by less than 2^31 ms on the tick circle.
bool TickReached(TTickValue target);

// Processes the calling thread's events for msecs milliseconds, or until the application is terminating;
// at least one pass even for 0. ERangeError for a negative count.
void WaitMsecsPumping(std::int32_t msecs);

// Handles the calling thread's events, sleeping until one arrives or msecs have passed, whichever comes
// first. Unlike WaitMsecsPumping it takes no notice of the application quitting.
void WaitForEvents(std::uint32_t msecs);

// Whether the application is quitting: a quit event was seen, Qt is closing down, or it was marked.
bool ApplicationTerminating();
// Marks the application as terminating (an external quit), or clears the mark (tests).
void SetApplicationTerminating(bool terminating);

// Test seam: the raw millisecond count TickNow reads; nullptr restores the monotonic clock.
using TickSource = std::uint32_t (*)();
void SetTickSource(TickSource source);
