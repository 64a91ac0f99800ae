#pragma once

#include "netpack/sent_lines.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

class QSocketNotifier;

// The errno of a reset or a time-out that the system has already taken in for a connection, or 0: no
// byte can go on it any more. A peer that only closed its sending side may still read, so that is 0.
int ConnectionFailure(int descriptor);

// Writes a TCP connection's bytes straight to its descriptor, without a write buffer per connection.
// The bytes of one burst (writes to the same connection with no other connection writing in between,
// as a client's lines of one send time) leave in one send call: they are gathered in a buffer shared by
// all connections of the thread, and sent when the writer is flushed (its owner does so once the burst
// is complete), when another connection writes, or when control returns to the event loop. Only what the
// system does not take is kept per connection, and it leaves as soon as the descriptor takes more. A burst
// begins only on a connection that the system does not already know to have failed: bytes for a connection
// that a reset has ended are refused at once, rather than accepted and dropped at the send.
class TSocketWriter : public QObject
{
    Q_OBJECT

public:
    // Drained: every byte given has been taken by the system. Failed: the system refused the bytes,
    // with its errno; the queued bytes are dropped. Both are called from the event loop, never from
    // inside Write, so that a writer never calls its owner back while the owner writes.
    using TDrainedEvent = std::function<void()>;
    using TFailedEvent = std::function<void(int error)>;

    TSocketWriter(QObject* parent, TDrainedEvent drained, TFailedEvent failed);
    ~TSocketWriter() override;

    // Starts writing to a connected descriptor.
    void Attach(int descriptor);
    // Drops whatever is still queued; gives the lines among it (whole or in part).
    [[nodiscard]] std::int64_t Detach();

    // One line: 0 when its bytes are queued; otherwise the errno of the connection's failure, and nothing
    // is queued.
    [[nodiscard]] int Write(const char* data, std::size_t size);
    // Sends the gathered burst now.
    void Flush();
    // Bytes of earlier bursts that the system has not taken yet; the burst being gathered is not among
    // them, since it leaves whole at its flush.
    std::int64_t Pending() const;

private:
    void sendOut(const char* data, std::size_t size);
    void sendRemainder();
    void watchWritable(bool on);
    void postEvent(const std::function<void()>& event);

    int descriptor = -1;
    unsigned attachment = 0; // counts attachments, so a late event never reaches a newer connection
    std::string unsent;
    TSentLines lines;
    QSocketNotifier* writable = nullptr;
    TDrainedEvent onDrained;
    TFailedEvent onFailed;
};
