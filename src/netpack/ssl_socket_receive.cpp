/*
 * Reads received bytes for the owner, through the TLS layer when there is one, and paces
 * OnDataAvailable: each event lets the owner read once, and another event is queued through the
 * event loop while the owner keeps taking bytes and some remain.
 */
#include "netpack/net_address.h"
#include "netpack/socket_errors.h"
#include "netpack/ssl_layer.h"
#include "netpack/ssl_socket.h"

#include <QTimer>
#include <QUdpSocket>

int TSslSocket::Receive(char* buffer, int size)
{
    if (!transport || IsUdp()) {
        return failWith(sockErrNotConnected);
    }
    return readTransport(buffer, size);
}

int TSslSocket::readTransport(char* buffer, int size)
{
    const qint64 count = tls ? tls->Read(buffer, size) : transport->read(buffer, size);
    if (count > 0) {
        Counter.LastRecvTick = TickNow();
    }
    return static_cast<int>(count);
}

int TSslSocket::ReceiveFrom(char* buffer, int size, sockaddr_in& from)
{
    // The IPv4 form reads through the IPv6 one and converts the sender's address afterwards.
    sockaddr_in6 sender{};
    const int count = ReceiveFrom(buffer, size, sender);
    if (count >= 0) {
        StoreSockAddr(from, SockAddrHost(sender), ntohs(sender.sin6_port));
    }
    return count;
}

int TSslSocket::ReceiveFrom(char* buffer, int size, sockaddr_in6& from)
{
    auto* udp = qobject_cast<QUdpSocket*>(transport);
    if (!udp) {
        return failWith(sockErrNotConnected);
    }
    // With no waiting datagram the result is 0 rather than an error.
    if (!udp->hasPendingDatagrams()) {
        return 0;
    }
    QHostAddress host;
    quint16 port = 0;
    const qint64 count = udp->readDatagram(buffer, size, &host, &port);
    if (count < 0) {
        return failWith(SocketErrorFromQt(udp->error()));
    }
    StoreSockAddr(from, host, port);
    Counter.LastRecvTick = TickNow();
    return static_cast<int>(count);
}

std::int64_t TSslSocket::availableBytes() const
{
    return tls ? tls->PendingBytes() : transport->bytesAvailable();
}

void TSslSocket::onReadyRead()
{
    // While TLS handshakes, incoming bytes feed the handshake and no data event is raised.
    if (tls && tls->Handshaking()) {
        tls->ContinueHandshake();
        return;
    }
    const qint64 before = availableBytes();
    raise(OnDataAvailable, 0);
    // The owner reads one piece per event; a TCP socket is asked again while bytes remain.
    if (transport && !IsUdp() && availableBytes() > 0 && availableBytes() < before) {
        scheduleDataAvailable();
    }
}

void TSslSocket::scheduleDataAvailable()
{
    // At most one event is queued at a time; the flag is cleared before the check, so the event it
    // runs can queue the next one.
    if (dataEventQueued) {
        return;
    }
    dataEventQueued = true;
    QTimer::singleShot(0, this, [this] {
        dataEventQueued = false;
        if (transport && availableBytes() > 0) {
            onReadyRead();
        }
    });
}

// Returns true while the owner keeps taking bytes, so that a closing connection calls it again on
// a later pass.
bool TSslSocket::deliverRemainder()
{
    if (!transport || !OnDataAvailable || availableBytes() <= 0) {
        return false;
    }
    const qint64 before = availableBytes();
    raise(OnDataAvailable, 0);
    // Once the owner stops taking bytes the rest is dropped.
    return transport && availableBytes() > 0 && availableBytes() < before;
}
