#pragma once

#include "netpack/ocsp_clock.h"
#include "netpack/tick_triggers.h"

#include <chrono>
#include <cstdint>
#include <ctime>

// The trigger clock and the clock OCSP answers are judged by, both running ahead of the real clocks by
// what the test adds; both are given back when it goes.
class ClockAhead
{
public:
    ClockAhead()
    {
        SetTriggerClock([this] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + aheadSecs * 1000;
        });
        SetOcspClock([this] { return static_cast<std::int64_t>(std::time(nullptr)) + aheadSecs; });
    }
    ~ClockAhead()
    {
        SetTriggerClock({});
        SetOcspClock({});
    }
    ClockAhead(const ClockAhead&) = delete;
    ClockAhead& operator=(const ClockAhead&) = delete;

    void advanceSecs(std::int64_t secs) { aheadSecs += secs; }
    void advanceMinutes(int minutes) { advanceSecs(std::int64_t{minutes} * 60); }

private:
    std::int64_t aheadSecs = 0;
};
