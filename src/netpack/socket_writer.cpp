#include "netpack/socket_writer.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace {

// The burst being gathered on this thread and the writer it belongs to.
struct TBurst
{
    TSocketWriter* owner = nullptr;
    std::string bytes;
    bool flushPosted = false;
};

thread_local TBurst burst;

// Room the shared burst buffer keeps between bursts; a rare larger burst gives its room back.
constexpr std::size_t kKeptBurstRoom = 65536;

// Sends the thread's burst once control is back in the event loop. One event serves all the bursts of a
// pass, since only one is gathered at a time: an event per writer would cost a wake-up of the loop each.
void postBurstFlush()
{
    if (burst.flushPosted) {
        return;
    }
    burst.flushPosted = true;
    QMetaObject::invokeMethod(
        QAbstractEventDispatcher::instance(),
        [] {
            burst.flushPosted = false;
            if (burst.owner != nullptr) {
                burst.owner->Flush();
            }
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
}

void TSocketWriter::Attach(int newDescriptor)
{
    static_cast<void>(Detach()); // an owner detaches a connection before it attaches the next
    descriptor = newDescriptor;
}

std::int64_t TSocketWriter::Detach()
{
    if (burst.owner == this) {
        burst.owner = nullptr;
        burst.bytes.clear();
    }
    ++attachment;
    descriptor = -1;
    unsent = std::string();
    watchWritable(false);
    return lines.Drop();
}

int TSocketWriter::Write(const char* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    if (burst.owner != this) {
        if (const int failure = ConnectionFailure(descriptor); failure != 0) {
            return failure;
        }
        if (burst.owner != nullptr) {
            burst.owner->Flush();
        }
        burst.owner = this;
        burst.bytes.clear();
        postBurstFlush();
    }
    burst.bytes.append(data, size);
    lines.Queued(size);
    lines.EndLine();
    return 0;
}

void TSocketWriter::Flush()
{
    if (burst.owner != this) {
        return;
    }
    burst.owner = nullptr;
    // Behind bytes the system has not taken yet, so that the order stays.
    if (!unsent.empty()) {
        unsent.append(burst.bytes);
    } else {
        sendOut(burst.bytes.data(), burst.bytes.size());
    }
    if (burst.bytes.capacity() > kKeptBurstRoom) {
        burst.bytes = std::string();
    } else {
        burst.bytes.clear();
    }
}

std::int64_t TSocketWriter::Pending() const
{
    return static_cast<std::int64_t>(unsent.size());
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
        postEvent([this, error] { onFailed(error); });
        return;
    }
    const std::size_t taken = sent < 0 ? 0 : static_cast<std::size_t>(sent);
    lines.Taken(taken);
    if (taken == size) {
        postEvent(onDrained);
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

void TSocketWriter::postEvent(const std::function<void()>& event)
{
    if (!event) {
        return;
    }
    const unsigned current = attachment;
    QMetaObject::invokeMethod(
        this,
        [this, current, event] {
            if (current == attachment) {
                event();
            }
        },
        Qt::QueuedConnection);
}
