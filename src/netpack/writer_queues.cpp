#include "netpack/writer_queues.h"

#include "netpack/socket_writer.h"

#include <QAbstractEventDispatcher>

namespace {

// No object with a destructor: exit() destroys the thread's objects before it runs its handlers, and a
// handler that stops the program's streams still flushes and frees writers.
thread_local TWriterQueues* threadQueues = nullptr;

// Room a burst buffer keeps between bursts; a rare larger burst gives its room back.
constexpr std::size_t kKeptBurstRoom = 65536;
// Bursts gathered at once (an owner that never flushes is bounded).
constexpr int kMostOpenBursts = 16;

} // namespace

TWriterQueues& TWriterQueues::Join()
{
    if (threadQueues == nullptr) {
        threadQueues = new TWriterQueues;
    }
    ++threadQueues->holders;
    return *threadQueues;
}

void TWriterQueues::Leave(const TSocketWriter* writer)
{
    for (TDrained& notice : drained) {
        if (notice.writer == writer) {
            notice.writer = nullptr;
        }
    }
    release();
}

void TWriterQueues::release()
{
    if (--holders == 0) {
        threadQueues = nullptr;
        delete this;
    }
}

int TWriterQueues::OpenBurst(TSocketWriter* owner)
{
    if (openBursts >= kMostOpenBursts) {
        FlushBursts();
    }
    std::size_t slot = 0;
    while (slot < bursts.size() && bursts[slot].owner != nullptr) {
        ++slot;
    }
    if (slot == bursts.size()) {
        bursts.emplace_back();
    }
    bursts[slot].owner = owner;
    ++openBursts;
    postBurstFlush();
    return static_cast<int>(slot);
}

void TWriterQueues::CloseBurst(int slot)
{
    TBurst& burst = bursts[static_cast<std::size_t>(slot)];
    burst.owner = nullptr;
    if (burst.bytes.capacity() > kKeptBurstRoom) {
        burst.bytes = std::string();
    } else {
        burst.bytes.clear();
    }
    --openBursts;
}

void TWriterQueues::FlushBursts()
{
    for (std::size_t slot = 0; slot < bursts.size(); ++slot) {
        if (TSocketWriter* owner = bursts[slot].owner) {
            owner->Flush();
        }
    }
}

void TWriterQueues::postBurstFlush()
{
    if (flushPosted) {
        return;
    }
    flushPosted = true;
    QMetaObject::invokeMethod(
        QAbstractEventDispatcher::instance(),
        [] {
            // Queues that are gone took their bursts with them.
            if (TWriterQueues* queues = threadQueues) {
                queues->flushPosted = false;
                queues->FlushBursts();
            }
        },
        Qt::QueuedConnection);
}

void TWriterQueues::QueueDrained(TSocketWriter* writer, unsigned attachment)
{
    drained.push_back({writer, attachment});
    if (!tellPosted) {
        postTellDrained();
    }
}

void TWriterQueues::postTellDrained()
{
    tellPosted = true;
    QMetaObject::invokeMethod(
        QAbstractEventDispatcher::instance(),
        [] {
            if (TWriterQueues* queues = threadQueues) {
                queues->tellDrained();
            }
        },
        Qt::QueuedConnection);
}

void TWriterQueues::tellDrained()
{
    // A writer told may send again, which is told at the next pass, or be destroyed, leaving a gap; the
    // pass holds the queues, which the last writer would otherwise free under it.
    ++holders;
    const std::size_t count = drained.size();
    for (std::size_t index = 0; index < count; ++index) {
        const TDrained notice = drained[index];
        if (notice.writer != nullptr) {
            notice.writer->tellDrained(notice.attachment);
        }
    }
    drained.erase(drained.begin(), drained.begin() + static_cast<std::ptrdiff_t>(count));
    tellPosted = false;
    if (!drained.empty()) {
        postTellDrained();
    }
    release();
}
