#pragma once

#include <cstdint>
#include <vector>

// Where each line given to a connection ends among the bytes written on it, so that when the connection
// ends, the lines whose bytes the peer has not acknowledged are known: a line is delivered once its last
// byte is acknowledged, and lost otherwise, whether or not its first bytes went.
class TSentLines
{
public:
    void Queued(std::uint64_t bytes) { queued += bytes; }
    // The bytes queued so far end a line.
    void EndLine();
    // The system took these bytes.
    void Taken(std::uint64_t bytes) { taken += bytes; }
    // The peer has acknowledged this many bytes since the count began (no more than the system took).
    void Acked(std::uint64_t bytes);
    // The lines found delivered since the last call.
    std::int64_t TakeDelivered();
    std::uint64_t TakenBytes() const { return taken; }
    // The lines that the acknowledged bytes do not cover whole, with the peer's last count (the lines
    // within it are delivered); the count starts afresh.
    std::int64_t Drop(std::uint64_t acked);

private:
    std::uint64_t queued = 0;
    std::uint64_t taken = 0;
    std::int64_t delivered = 0;
    // Of the lines not known delivered, from `first` on. Lines come and go a send time at a time, so the
    // room is kept and reused rather than given back line by line.
    std::vector<std::uint64_t> lineEnds;
    std::size_t first = 0;
};
