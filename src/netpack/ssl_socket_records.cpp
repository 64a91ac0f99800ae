#include "netpack/socket_errors.h"
#include "netpack/socket_writer.h"
#include "netpack/ssl_layer.h"
#include "netpack/ssl_socket.h"

#include <QTcpSocket>
#include <algorithm>

// The records of a TLS connection go through Qt's socket, which hands them to the system at a flush or
// from the event loop. The writer's one count of the connection's lines learns here where each line's
// records end among the bytes, and how many of those the system took.

int TSslSocket::writeRecords(const std::string& data)
{
    if (!tlsBurstOpen) {
        // As with clear bytes, a burst begins only on a connection that the system has not failed.
        if (const int failure = writer->BeginBurst(); failure != 0) {
            connectionFailed(failure);
            return -1;
        }
        // Nor does one go after the peer's close notification, should it have come since the last read.
        if (!tls->TakesLines() || state != sockConnected) {
            return failWith(closeError != 0 ? closeError : std::uint16_t{sockErrShutdown});
        }
        tlsUntakenBeforeBurst = transport->bytesToWrite();
    }
    if (tls->Write(data.data(), static_cast<int>(data.size())) < 0) {
        return failWith(sockErrNotConnected);
    }
    tlsBurstOpen = true;
    writer->Records().EndLine();
    return static_cast<int>(data.size());
}

// Every record, a line's, the handshake's or an alert, so that the count of bytes follows the stream.
void TSslSocket::queueRecords(const char* records, int size)
{
    const qint64 queued = transport->write(records, size);
    writer->Records().Queued(static_cast<std::uint64_t>(std::max<qint64>(queued, 0)));
}

void TSslSocket::recordsTaken(qint64 bytes)
{
    writer->Records().Taken(static_cast<std::uint64_t>(bytes));
    // Qt writes from its buffer only at a flush or from the event loop, and either ends a burst.
    tlsBurstOpen = false;
}

std::int64_t TSslSocket::recordsWaiting()
{
    return tlsBurstOpen ? tlsUntakenBeforeBurst + writer->SystemNotSent(false)
                        : transport->bytesToWrite() + writer->SystemNotSent(true);
}

void TSslSocket::flushRecords()
{
    if (!tlsBurstOpen) {
        return;
    }
    tlsBurstOpen = false;
    // Into the system in one write: Qt drops what it still holds when the peer's close is read first.
    // A write the system refuses closes the connection, which tells of the burst's lines.
    static_cast<QTcpSocket*>(transport)->flush();
}
