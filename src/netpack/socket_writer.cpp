#include "netpack/socket_writer.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bytes beyond the last acknowledgement read after which a look reads the system's figures again.
constexpr std::uint64_t kFiguresAfterBytes = 16384;

} // namespace

TSocketWriter::TSocketWriter(QObject* parent, TDrainedEvent drained, TFailedEvent failed)
    : QObject(parent), queues(TWriterQueues::Join()), onDrained(std::move(drained)),
      onFailed(std::move(failed))
{
}

TSocketWriter::~TSocketWriter()
{
    static_cast<void>(Detach()); // the owner has taken the count of what was lost
    queues.Leave(this);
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
    std::uint64_t acked = lines.TakenBytes();
    if (descriptor >= 0) {
        // The queue is read before the count: an acknowledgement that comes between the two reads can then
        // only make a line delivered on a connection that is reset, never leave a line told lost to an
        // orderly close that delivers it.
        const bool unacknowledged = ownsDescriptor && SystemUnacknowledged() > 0;
        const TTcpLook last = LookAtTcp(ownsDescriptor ? descriptor : -1);
        if (last.Tcp) {
            acked = last.BytesAcked > ackedBase ? last.BytesAcked - ackedBase : 0;
            if (unacknowledged) {
                ResetWhenClosed(descriptor);
            }
        }
        if (ownsDescriptor) {
            ::close(descriptor);
        }
        descriptor = -1;
        ownsDescriptor = false;
    }
    lookServesNextBurst = false;
    lastLook = TTcpLook();
    ackedBase = 0;
    knownAcked = 0;
    return lines.Drop(acked);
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
        burstSlot = queues.OpenBurst(this);
    }
    queues.Burst(burstSlot).append(data, size);
    lines.Queued(size);
    lines.EndLine();
    return 0;
}

void TSocketWriter::Flush()
{
    lookServesNextBurst = false;
    if (burstSlot < 0) {
        return;
    }
    const std::string& bytes = queues.Burst(burstSlot);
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
    queues.CloseBurst(burstSlot);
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

std::int64_t TSocketWriter::SystemNotSent(bool lookAgain)
{
    if (lookAgain && burstSlot < 0) {
        look();
    }
    return lastLook.NotSent;
}

int TSocketWriter::BeginBurst()
{
    if (!lookServesNextBurst) {
        look();
    }
    lookServesNextBurst = false;
    return lastLook.Failure;
}

std::int64_t TSocketWriter::TakeDelivered()
{
    return lines.TakeDelivered();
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
    lookServesNextBurst = true;
    // The system's figures cost more than a poll (the connection is locked to read them). Until the
    // bytes not known acknowledged could make the system hold a good part of the send limit unsent, or
    // hold enough lines to be worth letting go of, a poll tells what matters: whether the connection
    // failed. The system's unsent bytes then count as none, which they are at most a little above.
    if (lastLook.Tcp && lines.TakenBytes() < knownAcked + kFiguresAfterBytes) {
        lastLook.Failure = ConnectionFailure(descriptor);
        lastLook.NotSent = 0;
        return;
    }
    lastLook = LookAtTcp(descriptor);
    if (lastLook.Tcp) {
        knownAcked = lastLook.BytesAcked > ackedBase ? lastLook.BytesAcked - ackedBase : 0;
        lines.Acked(knownAcked);
    } else {
        // A descriptor that says nothing of acknowledgements: what the system took counts as delivered.
        lines.Acked(lines.TakenBytes());
    }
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
    if (onDrained) {
        queues.QueueDrained(this, attachment);
    }
}

void TSocketWriter::tellDrained(unsigned toldAttachment)
{
    if (toldAttachment == attachment) {
        onDrained();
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
