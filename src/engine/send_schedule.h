#pragma once

#include "netpack/tick_triggers.h"

#include <cstdint>
#include <random>

// How often "Random" sends: a fresh interval of 1000 to 9999 ms for every send.
inline constexpr std::int64_t RandomIntervalMinMs = 1000;
inline constexpr std::int64_t RandomIntervalMaxMs = 9999;

// The interval of the next send: the channel's, or a random one when that is 0.
std::int64_t DrawSendInterval(std::int64_t intervalMs, std::mt19937& random);

// The send trigger after a send time. A running schedule keeps its phase; one that fell behind by more
// than an interval, or that was armed at once, restarts an interval from now, so no burst follows.
TTickTrigger NextSendTrigger(TTickTrigger sendTrg, std::int64_t intervalMs);

// Seconds before a session that reached its line limit starts again: a whole number from the least gap
// up to one less than the upper bound, both truncated; equal bounds give that value.
std::int32_t DrawRestartGapSecs(double gapMin, double gapMax, std::mt19937& random);

// Milliseconds between two TCP client session starts: 1000 div the whole sessions per second, bounded as
// BoundedNewSessions does.
std::int64_t StaggerStepMs(double newSessions);
