#pragma once

#include <string>
#include <vector>

class TSocketWriter;

// What the socket writers of one thread share: the bursts being gathered (a connection's writes between
// two flushes) and the notices of sends that the system took whole, which are told from the event loop.
// One posted event sends all the bursts of a pass, and one tells all its notices: an event per writer
// would cost a wake-up of the loop each.
//
// The writers of the thread own the queues together: the first one makes them and the last one to leave
// frees them, so that they outlive every writer, also one freed while exit() runs its handlers.
class TWriterQueues
{
public:
    // The queues of the calling thread, for a writer that begins; it leaves them when it goes.
    static TWriterQueues& Join();
    // The writer is gone: a notice of its own is no longer told, and the last writer frees the queues.
    void Leave(const TSocketWriter* writer);

    // A slot for the writer's burst, sent once control is back in the event loop unless the writer flushes
    // it first. Bursts gathered at once are bounded: one more sends those gathered first.
    int OpenBurst(TSocketWriter* owner);
    std::string& Burst(int slot) { return bursts[static_cast<std::size_t>(slot)].bytes; }
    // The burst has left or been dropped: its slot is free.
    void CloseBurst(int slot);
    // Sends every burst of the thread.
    void FlushBursts();

    // The system took a send of the writer's whole: the writer is told from the event loop, unless it has
    // attached another connection by then.
    void QueueDrained(TSocketWriter* writer, unsigned attachment);

private:
    // A burst being gathered and the writer it belongs to; a slot without a writer is free.
    struct TBurst
    {
        TSocketWriter* owner = nullptr;
        std::string bytes;
    };
    struct TDrained
    {
        TSocketWriter* writer = nullptr; // none once the writer is gone
        unsigned attachment = 0;
    };

    TWriterQueues() = default;
    void release();
    void postBurstFlush();
    void postTellDrained();
    void tellDrained();

    int holders = 0; // the writers, and a pass that tells notices
    std::vector<TBurst> bursts;
    int openBursts = 0;
    bool flushPosted = false;
    std::vector<TDrained> drained;
    bool tellPosted = false;
};
