#pragma once

#include <cstdint>
#include <deque>

// Where each line given to a connection ends among the bytes queued on it, so that when the connection
// ends with bytes the system never took, the lines among them are known: a line is lost when its last
// byte was not taken, whether or not its first bytes were.
class TSentLines
{
public:
    void Queued(std::uint64_t bytes) { queued += bytes; }
    // The bytes queued so far end a line.
    void EndLine();
    void Taken(std::uint64_t bytes);
    // The lines whose end the system has not taken; the count starts afresh.
    std::int64_t Drop();

private:
    std::uint64_t queued = 0;
    std::uint64_t taken = 0;
    std::deque<std::uint64_t> lineEnds; // of the lines not yet taken whole
};
