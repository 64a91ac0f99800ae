#include "netpack/net_address.h"
#include "netpack/socket_errors.h"
#include "netpack/socket_writer.h"
#include "netpack/ssl_layer.h"
#include "netpack/ssl_socket.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

int TSslSocket::Send(const std::string& data)
{
    if (state != sockConnected || !transport || IsUdp()) {
        return failWith(sockErrNotConnected);
    }
    return writeTransport(data);
}

int TSslSocket::writeTransport(const std::string& data)
{
    if (tls) {
        // As with clear bytes, a burst begins only on a connection that the system has not failed.
        if (!tlsBurstOpen) {
            if (const int failure = writer->BeginBurst(); failure != 0) {
                onWriterFailed(failure);
                return -1;
            }
            // Nor does one go after the peer's close notification, should it have come since the last read.
            if (!tls->TakesLines()) {
                return failWith(sockErrShutdown);
            }
            tlsUntakenBeforeBurst = transport->bytesToWrite();
        }
        if (tls->Write(data.data(), static_cast<int>(data.size())) < 0) {
            return failWith(sockErrNotConnected);
        }
        tlsBurstOpen = true;
        writer->Records().EndLine();
    } else if (const int failure = writer->Write(data.data(), data.size()); failure != 0) {
        onWriterFailed(failure);
        return -1;
    }
    Counter.LastSendTick = TickNow();
    return static_cast<int>(data.size());
}

void TSslSocket::Flush()
{
    writer->Flush();
    if (tls && transport && tlsBurstOpen) {
        tlsBurstOpen = false;
        // Into the system in one write: Qt drops what it still holds when the peer's close is read first.
        // A write the system refuses closes the connection, which tells of the burst's lines.
        static_cast<QTcpSocket*>(transport)->flush();
    }
}

int TSslSocket::SendTo(const sockaddr_in& to, const std::string& data)
{
    return sendDatagram(SockAddrHost(to), ntohs(to.sin_port), data);
}

int TSslSocket::SendTo(const sockaddr_in6& to, const std::string& data)
{
    return sendDatagram(SockAddrHost(to), ntohs(to.sin6_port), data);
}

int TSslSocket::sendDatagram(const QHostAddress& host, std::uint16_t port, const std::string& data)
{
    auto* udp = qobject_cast<QUdpSocket*>(transport);
    if (!udp || (state != sockConnected && state != sockListening)) {
        return failWith(sockErrNotConnected);
    }
    const qint64 written = udp->writeDatagram(data.data(), static_cast<qint64>(data.size()), host, port);
    if (written < 0) {
        return failWith(SocketErrorFromQt(udp->error()));
    }
    Counter.LastSendTick = TickNow();
    if (OnDataSent) {
        const unsigned current = session;
        QTimer::singleShot(0, this, [this, current] {
            if (current == session) {
                raise(OnDataSent, 0);
            }
        });
    }
    return static_cast<int>(written);
}

std::int64_t TSslSocket::BufferedByteCount()
{
    if (!transport || IsUdp()) {
        return 0;
    }
    if (tls) {
        return tlsBurstOpen ? tlsUntakenBeforeBurst + writer->SystemNotSent(false)
                            : transport->bytesToWrite() + writer->SystemNotSent(true);
    }
    return writer->Waiting();
}

std::int64_t TSslSocket::TakeDeliveredLines()
{
    return writer->TakeDelivered();
}

void TSslSocket::onWriterDrained()
{
    // A close waiting for its bytes looks again now rather than at its next timed look.
    if (closeWhenDrained) {
        closeOnceAcknowledged();
    }
    raise(OnDataSent, 0);
}

// The connection is lost as when the peer had reset it; the session closes with the system's reason.
void TSslSocket::onWriterFailed(int error)
{
    lastError = SocketErrorFromErrno(error);
    closeError = lastError;
    onTcpDisconnected();
}
