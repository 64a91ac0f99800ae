/*
 * Sends bytes for the owner: TCP data goes to the writer or, with TLS, out as records, and
 * datagrams go straight to Qt's UDP socket. Send and Flush set the writing flag while they run,
 * and a failed system write ends the connection through connectionFailed.
 */
#include "netpack/net_address.h"
#include "netpack/socket_errors.h"
#include "netpack/socket_writer.h"
#include "netpack/ssl_socket.h"

#include <QTimer>
#include <QUdpSocket>

namespace {

// Marks the socket as writing while it lives, so that the owner's events wait for the event loop.
class TWriting
{
public:
    // The earlier value is restored rather than cleared, so a write nested inside another keeps
    // the flag set until the outer one ends.
    explicit TWriting(bool& writing) : flag(writing), outer(writing) { flag = true; }
    ~TWriting() { flag = outer; }
    TWriting(const TWriting&) = delete;
    TWriting& operator=(const TWriting&) = delete;

private:
    bool& flag;
    bool outer;
};

} // namespace

int TSslSocket::Send(const std::string& data)
{
    if (state != sockConnected || !transport || IsUdp()) {
        return failWith(sockErrNotConnected);
    }
    const TWriting scope(writing);
    return writeTransport(data);
}

int TSslSocket::writeTransport(const std::string& data)
{
    // Both paths report the whole length on success; bytes not yet on the wire are counted by
    // BufferedByteCount.
    if (tls) {
        if (writeRecords(data) < 0) {
            return -1;
        }
    } else if (const int failure = writer->Write(data.data(), data.size()); failure != 0) {
        connectionFailed(failure);
        return -1;
    }
    Counter.LastSendTick = TickNow();
    return static_cast<int>(data.size());
}

void TSslSocket::Flush()
{
    const TWriting scope(writing);
    writer->Flush();
    if (tls && transport) {
        flushRecords();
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
    // A bound UDP socket sends both when it listens and when Connect opened it.
    if (!udp || (state != sockConnected && state != sockListening)) {
        return failWith(sockErrNotConnected);
    }
    const qint64 written = udp->writeDatagram(data.data(), static_cast<qint64>(data.size()), host, port);
    if (written < 0) {
        return failWith(SocketErrorFromQt(udp->error()));
    }
    Counter.LastSendTick = TickNow();
    // OnDataSent comes from the event loop, and only if the socket is still in the same session by
    // then.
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
    // With TLS this counts record bytes still waiting in Qt and in the system, not the owner's
    // clear bytes.
    return tls ? recordsWaiting() : writer->Waiting();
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

void TSslSocket::connectionFailed(int error)
{
    // The errno is kept as both the last and the close error, so the close that follows reports
    // it.
    lastError = SocketErrorFromErrno(error);
    closeError = lastError;
    onTcpDisconnected();
}
