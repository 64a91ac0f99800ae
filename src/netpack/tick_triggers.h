#pragma once

#include <cstdint>
#include <functional>
#include <limits>

// 64-bit millisecond tick triggers: a trigger holds the tick at which something falls due.
using TTickTrigger = std::int64_t;

inline constexpr TTickTrigger TriggerDisabled = std::numeric_limits<std::int64_t>::max();
inline constexpr TTickTrigger TriggerImmediate = TriggerDisabled - 1;

// The current tick; monotonic milliseconds unless a test clock is set.
TTickTrigger TriggerNow();
TTickTrigger TriggerNowPlusMsecs(std::int64_t msecs);
TTickTrigger TriggerNowPlusSecs(std::int64_t secs);
TTickTrigger TriggerNowPlusMins(std::int64_t mins);

// Advances a trigger; one that is at once or disabled gives now, not now plus the time.
TTickTrigger TriggerAddMsecs(TTickTrigger trigger, std::int64_t msecs);
TTickTrigger TriggerAddSecs(TTickTrigger trigger, std::int64_t secs);

// A disabled trigger is never reached, an at-once trigger always.
bool TriggerReached(TTickTrigger trigger);

// Replaces the clock behind TriggerNow so that tests can move time; an empty function restores the
// monotonic clock.
using TTriggerClock = std::function<std::int64_t()>;
void SetTriggerClock(TTriggerClock clock);
