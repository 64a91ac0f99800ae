/*
 * Counts failures per key and sets, on each, the trigger until which HeldBack says wait; Answered
 * forgets the key, so the next failure starts again at the first wait.
 */
#include "netpack/ocsp_hold_back.h"

#include <algorithm>

bool TOcspHoldBack::HeldBack(const std::string& key) const
{
    const auto found = failures.find(key);
    return found != failures.end() && !TriggerReached(found->second.Until);
}

TTickTrigger TOcspHoldBack::Failed(const std::string& key)
{
    TFailures& entry = failures[key];
    std::int64_t wait = FirstWaitSecs;
    // On a third failure Count is 2, so the wait is 60 doubled twice, 240 seconds; once past 3600
    // the doubling stops and min caps it.
    for (int count = 0; count < entry.Count && wait < LongestWaitSecs; ++count) {
        wait *= 2;
    }
    ++entry.Count;
    entry.Until = TriggerNowPlusSecs(std::min(wait, LongestWaitSecs));
    return entry.Until;
}

void TOcspHoldBack::Answered(const std::string& key)
{
    failures.erase(key);
}
