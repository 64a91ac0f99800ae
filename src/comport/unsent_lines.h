#pragma once

#include <cstdint>
#include <deque>

// Where each line written to a port ends among its bytes, until the line has left the driver, so that
// emptying the output tells how many lines it cut: a line any of whose bytes are dropped is lost.
class TUnsentLines
{
public:
    // One line of this many bytes was queued.
    void Written(std::uint64_t bytes);
    // The driver took this many bytes from the queue.
    void Handed(std::uint64_t bytes) { handed += bytes; }
    // Forgets the lines that have left, the driver still holding this many bytes.
    void DriverHolds(std::uint64_t bytes);
    // The queue and what the driver holds are dropped: gives the lines that lose bytes with them, and
    // starts afresh.
    std::int64_t Drop(std::uint64_t driverHeld);

private:
    std::uint64_t written = 0;
    std::uint64_t handed = 0;
    std::deque<std::uint64_t> lineEnds; // in bytes written since the last drop, oldest first
};
