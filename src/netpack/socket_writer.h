#pragma once

#include "netpack/sent_lines.h"
#include "netpack/tcp_look.h"
#include "netpack/writer_queues.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

class QSocketNotifier;

// Writes a TCP connection's bytes straight to the system, without a write buffer per connection, and
// keeps count of the lines among them until the peer has acknowledged them.
//
// The bytes of one burst (a connection's writes between two flushes, as a client's lines of one send
// time) leave in one send call: they are gathered in buffers shared by all connections of the thread,
// and sent when the writer is flushed (its owner does so once the burst is complete), or when control
// returns to the event loop. Several connections may gather at once (the clients of a server, each
// given the same lines). Only what the system does not take is kept per connection, and it leaves as
// soon as the system takes more.
//
// The writer looks at the connection (one system call) once a send time: at the first question of its
// waiting bytes or the first write of a burst. It reads the system's figures (what the peer acknowledged,
// what the system holds unsent) when 16 KiB or more were written since it last read them, and at the
// detach; otherwise a poll tells whether the connection failed. A burst begins only on a connection that the
// system does not already know to have failed: bytes for a connection that a reset has ended are refused at
// once.
//
// The writer holds a descriptor of its own to the connection, so that what the system says of it can be
// read after its owner's descriptor has closed, until the writer is detached.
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

    // Starts writing to a connected descriptor (the writer keeps a duplicate of it).
    void Attach(int descriptor);
    // Lets go of the connection: drops whatever is still queued, and gives the lines among the bytes
    // written (through Write or, over TLS, counted in Records) that the peer has not acknowledged, whole
    // or in part. A connection whose peer has not acknowledged all it was given is reset when its last
    // descriptor closes, so that none of the lines told leaves afterwards.
    [[nodiscard]] std::int64_t Detach();

    // One line: 0 when its bytes are queued; otherwise the errno of the connection's failure, and nothing
    // is queued.
    [[nodiscard]] int Write(const char* data, std::size_t size);
    // Sends the gathered burst now; the next question or burst looks at the connection again.
    void Flush();
    // Bytes of earlier bursts that the writer holds and the system has not taken yet.
    std::int64_t Pending() const;
    // Bytes that have not left yet: the writer's (Pending) and those the system holds unsent, as the
    // look of this send time found them. The burst being gathered is not among them, since it leaves
    // whole at its flush; bytes on their way to the peer are not either.
    std::int64_t Waiting();
    // The bytes the system holds unsent, as the last look found them; lookAgain looks first, unless a burst
    // is being gathered.
    std::int64_t SystemNotSent(bool lookAgain);
    // The failure a burst that begins now meets (see Write); the look of the question just before serves.
    int BeginBurst();
    // The connection's lines, for those written as TLS records through another writer of the same
    // connection (Qt's socket): where each ends among the bytes, and the bytes the system took.
    TSentLines& Records() { return lines; }
    // The lines found delivered since the last call.
    std::int64_t TakeDelivered();
    // The peer reset the connection: the system has ended it although no orderly close of either side did.
    bool ResetByPeer() const;
    // Bytes the system holds that the peer has not acknowledged.
    std::int64_t SystemUnacknowledged() const;

private:
    friend class TWriterQueues;

    void look();
    void sendOut(const char* data, std::size_t size);
    void sendRemainder();
    void watchWritable(bool on);
    // A send the system took whole is told from the event loop.
    void queueDrained();
    void tellDrained(unsigned toldAttachment);
    void postFailed(int error);
    void releaseBurst();

    TWriterQueues& queues;
    int descriptor = -1;
    bool ownsDescriptor = false;
    unsigned attachment = 0; // counts attachments, so a late event never reaches a newer connection
    int burstSlot = -1;      // the queues' buffer of the burst being gathered
    std::string unsent;
    TSentLines lines; // written here or as records: a connection's bytes go one way or the other
    TTcpLook lastLook;
    bool lookServesNextBurst = false; // the last look is this send time's: the next burst begins on it
    std::uint64_t ackedBase = 0;
    std::uint64_t knownAcked = 0; // since the attachment, as last read
    QSocketNotifier* writable = nullptr;
    TDrainedEvent onDrained;
    TFailedEvent onFailed;
};
