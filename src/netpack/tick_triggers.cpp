/*
 * Produces and tests millisecond tick triggers against a steady clock that tests can replace.
 * Every derived trigger goes through saturating arithmetic, so an overflowing wait stops one below
 * TriggerImmediate instead of wrapping or landing on a special value.
 */
#include "netpack/tick_triggers.h"

#include <chrono>

namespace {

TTriggerClock& triggerClock()
{
    static TTriggerClock clock;
    return clock;
}

std::int64_t monotonicMsecs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Results stay below the two special values, so a long wait can never turn into "at once".
TTickTrigger addSaturated(TTickTrigger base, std::int64_t msecs)
{
    // Example: base highest - 10 plus 20 msecs yields highest, which is still a due time and not
    // TriggerImmediate.
    constexpr TTickTrigger highest = TriggerImmediate - 1;
    if (msecs > 0 && base > highest - msecs) {
        return highest;
    }
    if (msecs < 0 && base < std::numeric_limits<std::int64_t>::min() - msecs) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return base + msecs;
}

std::int64_t scaledSaturated(std::int64_t value, std::int64_t factor)
{
    // The factor is 1000 or 60 here, never zero. A value beyond max / factor yields the largest
    // magnitude, which addSaturated caps later, so TriggerNowPlusMins of any huge count gives
    // highest.
    const std::int64_t limit = std::numeric_limits<std::int64_t>::max() / factor;
    if (value > limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value < -limit) {
        return -std::numeric_limits<std::int64_t>::max();
    }
    return value * factor;
}

} // namespace

TTickTrigger TriggerNow()
{
    const TTriggerClock& clock = triggerClock();
    return clock ? clock() : monotonicMsecs();
}

TTickTrigger TriggerNowPlusMsecs(std::int64_t msecs)
{
    return addSaturated(TriggerNow(), msecs);
}

TTickTrigger TriggerNowPlusSecs(std::int64_t secs)
{
    return TriggerNowPlusMsecs(scaledSaturated(secs, 1000));
}

TTickTrigger TriggerNowPlusMins(std::int64_t mins)
{
    return TriggerNowPlusSecs(scaledSaturated(mins, 60));
}

TTickTrigger TriggerAddMsecs(TTickTrigger trigger, std::int64_t msecs)
{
    // A special value has no tick to add to, so the new time counts from now.
    if (trigger == TriggerDisabled || trigger == TriggerImmediate) {
        return TriggerNow();
    }
    return addSaturated(trigger, msecs);
}

TTickTrigger TriggerAddSecs(TTickTrigger trigger, std::int64_t secs)
{
    return TriggerAddMsecs(trigger, scaledSaturated(secs, 1000));
}

bool TriggerReached(TTickTrigger trigger)
{
    if (trigger == TriggerDisabled) {
        return false;
    }
    if (trigger == TriggerImmediate) {
        return true;
    }
    return TriggerNow() >= trigger;
}

void SetTriggerClock(TTriggerClock clock)
{
    triggerClock() = std::move(clock);
}
