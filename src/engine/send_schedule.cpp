/*
 * Works out send timing: each send's interval, the next send trigger, restart gaps and the step
 * between staggered session starts.
 */
#include "engine/send_schedule.h"

#include "engine/engine_settings.h"
#include "engine/whole_setting.h"

std::int64_t DrawSendInterval(std::int64_t intervalMs, std::mt19937& random)
{
    if (intervalMs != 0) {
        return intervalMs;
    }
    return std::uniform_int_distribution<std::int64_t>(RandomIntervalMinMs, RandomIntervalMaxMs)(random);
}

TTickTrigger NextSendTrigger(TTickTrigger sendTrg, std::int64_t intervalMs)
{
    const TTickTrigger now = TriggerNow();
    if (sendTrg == TriggerImmediate || sendTrg == TriggerDisabled) {
        return TriggerAddMsecs(now, intervalMs);
    }
    const TTickTrigger next = TriggerAddMsecs(sendTrg, intervalMs);
    // With an interval of 1000, a trigger 3000 ms behind now would give a time already past, so
    // the next send goes 1000 ms after now instead.
    return next < now ? TriggerAddMsecs(now, intervalMs) : next;
}

std::int32_t DrawRestartGapSecs(double gapMin, double gapMax, std::mt19937& random)
{
    const std::int32_t low = TruncSetting(gapMin);
    const std::int32_t high = TruncSetting(gapMax);
    if (high <= low) {
        return low;
    }
    // gapMin 2.7 and gapMax 5.9 give 2 to 4 seconds, because the upper bound is excluded.
    return std::uniform_int_distribution<std::int32_t>(low, high - 1)(random);
}

std::int64_t StaggerStepMs(double newSessions)
{
    // This is integer division: 3 sessions per second give 333 ms.
    return 1000 / TruncSetting(BoundedNewSessions(newSessions));
}
