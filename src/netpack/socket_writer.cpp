#include "netpack/socket_writer.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A burst being gathered and the writer it belongs to; a slot without a writer is free.
struct TBurst
{
    TSocketWriter* owner = nullptr;
    std::string bytes;
};

struct TBursts
{
    std::vector<TBurst> buffers;
    int open = 0;
    bool flushPosted = false;
};

thread_local TBursts bursts;

// A send the system took whole, to be told to its writer from the event loop.
struct TDrained
{
    TSocketWriter* writer = nullptr; // none once the writer is gone
    unsigned attachment = 0;
};

// One posted event tells all the writers drained in a pass: an event per send would cost a wake-up of
// the loop each.
struct TDrains
{
    std::vector<TDrained> writers;
    bool posted = false;
};

thread_local TDrains drains;

// Room a burst buffer keeps between bursts; a rare larger burst gives its room back.
constexpr std::size_t kKeptBurstRoom = 65536;
// Bursts gathered at once; one more sends those gathered first (an owner that never flushes is bounded).
constexpr int kMostOpenBursts = 16;
// Bytes beyond the last acknowledgement read after which a look reads the system's figures again.
constexpr std::uint64_t kFiguresAfterBytes = 16384;

} // namespace

// Sends every burst of the thread.
struct TBurstsFlush
{
    static void All()
    {
        for (std::size_t slot = 0; slot < bursts.buffers.size(); ++slot) {
            if (TSocketWriter* owner = bursts.buffers[slot].owner) {
                owner->Flush();
            }
        }
    }
};

namespace {

// Sends the thread's bursts once control is back in the event loop. One event serves all the bursts of a
// pass: an event per writer would cost a wake-up of the loop each.
void postBurstFlush()
{
    if (bursts.flushPosted) {
        return;
    }
    bursts.flushPosted = true;
    QMetaObject::invokeMethod(
        QAbstractEventDispatcher::instance(),
        [] {
            bursts.flushPosted = false;
            TBurstsFlush::All();
        },
        Qt::QueuedConnection);
}

} // namespace

TSocketWriter::TSocketWriter(QObject* parent, TDrainedEvent drained, TFailedEvent failed)
    : QObject(parent), onDrained(std::move(drained)), onFailed(std::move(failed))
{
}

TSocketWriter::~TSocketWriter()
{
    static_cast<void>(Detach()); // the owner has taken the count of what was lost
    for (TDrained& drained : drains.writers) {
        if (drained.writer == this) {
            drained.writer = nullptr;
        }
    }
}

void TSocketWriter::Attach(int newDescriptor)
{
    static_cast<void>(Detach()); // an owner detaches a connection before it attaches the next
    if (newDescriptor < 0) {
        return;
    }
    descriptor = ::fcntl(newDescriptor, F_DUPFD_CLOEXEC, 0);
    ownsDescriptor = descriptor >= 0;
    if (!ownsDescriptor) {
        // Without a descriptor to spare the writer writes on its owner's, and knows no more of the
        // connection once that is closed than what the system took.
        descriptor = newDescriptor;
    }
    lastLook = LookAtTcp(descriptor);
    ackedBase = lastLook.Tcp ? lastLook.BytesAcked : 0;
    knownAcked = 0;
}

std::int64_t TSocketWriter::Detach()
{
    releaseBurst();
    ++attachment;
    unsent = std::string();
    watchWritable(false);
    std::uint64_t linesAcked = lines.TakenBytes();
    std::uint64_t recordsAcked = records.TakenBytes();
    if (descriptor >= 0) {
        const TTcpLook last = LookAtTcp(ownsDescriptor ? descriptor : -1);
        if (last.Tcp) {
            linesAcked = last.BytesAcked > ackedBase ? last.BytesAcked - ackedBase : 0;
            recordsAcked = linesAcked;
            if (SystemUnacknowledged() > 0) {
                ResetWhenClosed(descriptor);
            }
        }
        if (ownsDescriptor) {
            ::close(descriptor);
        }
        descriptor = -1;
        ownsDescriptor = false;
    }
    lookFresh = false;
    lastLook = TTcpLook();
    ackedBase = 0;
    knownAcked = 0;
    return lines.Drop(linesAcked) + records.Drop(recordsAcked);
}

std::int64_t TSocketWriter::DropUnacknowledged()
{
    const TTcpLook now = LookAtTcp(descriptor);
    if (!now.Tcp) {
        return lines.DropBeyond(lines.TakenBytes()) + records.DropBeyond(records.TakenBytes());
    }
    const std::uint64_t acked = now.BytesAcked > ackedBase ? now.BytesAcked - ackedBase : 0;
    return lines.DropBeyond(acked) + records.DropBeyond(acked);
}

int TSocketWriter::Write(const char* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    if (burstSlot < 0) {
        if (const int failure = BeginBurst(); failure != 0) {
            return failure;
        }
        if (bursts.open >= kMostOpenBursts) {
            TBurstsFlush::All();
        }
        std::size_t slot = 0;
        while (slot < bursts.buffers.size() && bursts.buffers[slot].owner != nullptr) {
            ++slot;
        }
        if (slot == bursts.buffers.size()) {
            bursts.buffers.emplace_back();
        }
        bursts.buffers[slot].owner = this;
        ++bursts.open;
        burstSlot = static_cast<int>(slot);
        postBurstFlush();
    }
    bursts.buffers[static_cast<std::size_t>(burstSlot)].bytes.append(data, size);
    lines.Queued(size);
    lines.EndLine();
    return 0;
}

void TSocketWriter::Flush()
{
    lookFresh = false;
    if (burstSlot < 0) {
        return;
    }
    const std::string& bytes = bursts.buffers[static_cast<std::size_t>(burstSlot)].bytes;
    // Behind bytes the system has not taken yet, so that the order stays.
    if (!unsent.empty()) {
        unsent.append(bytes);
    } else {
        sendOut(bytes.data(), bytes.size());
    }
    releaseBurst();
}

void TSocketWriter::releaseBurst()
{
    if (burstSlot < 0) {
        return;
    }
    TBurst& burst = bursts.buffers[static_cast<std::size_t>(burstSlot)];
    burst.owner = nullptr;
    if (burst.bytes.capacity() > kKeptBurstRoom) {
        burst.bytes = std::string();
    } else {
        burst.bytes.clear();
    }
    --bursts.open;
    burstSlot = -1;
}

std::int64_t TSocketWriter::Pending() const
{
    return static_cast<std::int64_t>(unsent.size());
}

std::int64_t TSocketWriter::Waiting()
{
    return Pending() + SystemNotSent(true);
}

std::int64_t TSocketWriter::SystemNotSent(bool fresh)
{
    if (fresh && burstSlot < 0) {
        look();
    }
    return lastLook.NotSent;
}

int TSocketWriter::BeginBurst()
{
    if (!lookFresh) {
        look();
    }
    lookFresh = false;
    return lastLook.Failure;
}

std::int64_t TSocketWriter::TakeDelivered()
{
    return lines.TakeDelivered() + records.TakeDelivered();
}

bool TSocketWriter::ResetByPeer() const
{
    return ownsDescriptor && LookAtTcp(descriptor).Closed;
}

std::int64_t TSocketWriter::SystemUnacknowledged() const
{
    return TcpUnacknowledged(descriptor);
}

void TSocketWriter::look()
{
    lookFresh = true;
    // The system's figures cost more than a poll (the connection is locked to read them). Until the
    // bytes not known acknowledged could make the system hold a good part of the send limit unsent, or
    // hold enough lines to be worth letting go of, a poll tells what matters: whether the connection
    // failed. The system's unsent bytes then count as none, which they are at most a little above.
    if (lastLook.Tcp && lines.TakenBytes() + records.TakenBytes() < knownAcked + kFiguresAfterBytes) {
        lastLook.Failure = ConnectionFailure(descriptor);
        lastLook.NotSent = 0;
        return;
    }
    lastLook = LookAtTcp(descriptor);
    if (lastLook.Tcp) {
        knownAcked = lastLook.BytesAcked > ackedBase ? lastLook.BytesAcked - ackedBase : 0;
        lines.Acked(knownAcked);
        records.Acked(knownAcked);
    } else {
        // A descriptor that says nothing of acknowledgements: what the system took counts as delivered.
        lines.Acked(lines.TakenBytes());
        records.Acked(records.TakenBytes());
    }
}

int ConnectionFailure(int descriptor)
{
    pollfd state{descriptor, 0, 0};
    if (::poll(&state, 1, 0) != 1 || (state.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0) {
        return 0;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if ((state.revents & POLLERR) != 0 &&
        ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) {
        return error;
    }
    return EPIPE;
}

void TSocketWriter::sendOut(const char* data, std::size_t size)
{
    ssize_t sent = -1;
    do {
        sent = ::send(descriptor, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        // The bytes can never go; their lines are told at the detach that the failure leads to.
        const int error = errno;
        unsent = std::string();
        postFailed(error);
        return;
    }
    const std::size_t taken = sent < 0 ? 0 : static_cast<std::size_t>(sent);
    lines.Taken(taken);
    if (taken == size) {
        queueDrained();
        return;
    }
    unsent.assign(data + taken, size - taken);
    watchWritable(true);
}

void TSocketWriter::sendRemainder()
{
    const std::string remainder = std::move(unsent);
    unsent = std::string();
    watchWritable(false);
    sendOut(remainder.data(), remainder.size());
}

void TSocketWriter::watchWritable(bool on)
{
    if (writable == nullptr) {
        if (!on) {
            return;
        }
        writable = new QSocketNotifier(QSocketNotifier::Write, this);
        connect(writable, &QSocketNotifier::activated, this, &TSocketWriter::sendRemainder);
    }
    writable->setEnabled(false);
    if (on) {
        writable->setSocket(descriptor);
        writable->setEnabled(true);
    }
}

void TSocketWriter::queueDrained()
{
    if (!onDrained) {
        return;
    }
    drains.writers.push_back({this, attachment});
    if (!drains.posted) {
        postTellDrained();
    }
}

void TSocketWriter::postTellDrained()
{
    drains.posted = true;
    QMetaObject::invokeMethod(QAbstractEventDispatcher::instance(), &TSocketWriter::tellDrained,
                              Qt::QueuedConnection);
}

void TSocketWriter::tellDrained()
{
    // A writer told may send again, which is told at the next pass, or be destroyed, leaving a gap.
    const std::size_t count = drains.writers.size();
    for (std::size_t index = 0; index < count; ++index) {
        const TDrained drained = drains.writers[index];
        if (drained.writer != nullptr && drained.writer->attachment == drained.attachment) {
            drained.writer->onDrained();
        }
    }
    drains.writers.erase(drains.writers.begin(), drains.writers.begin() + static_cast<std::ptrdiff_t>(count));
    drains.posted = false;
    if (!drains.writers.empty()) {
        postTellDrained();
    }
}

void TSocketWriter::postFailed(int error)
{
    if (!onFailed) {
        return;
    }
    const unsigned current = attachment;
    QMetaObject::invokeMethod(
        this,
        [this, current, error] {
            if (current == attachment) {
                onFailed(error);
            }
        },
        Qt::QueuedConnection);
}
