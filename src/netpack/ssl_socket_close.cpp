#include "netpack/socket_errors.h"
#include "netpack/socket_writer.h"
#include "netpack/ssl_layer.h"
#include "netpack/ssl_socket.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// A connection whose peer takes nothing more is dropped this long after a close was asked for.
constexpr int closeGraceMsecs = 5000;
// How often a close looks whether the peer has acknowledged every byte.
constexpr int acknowledgementLookMsecs = 20;

} // namespace

void TSslSocket::onTcpError(QAbstractSocket::SocketError socketError)
{
    std::uint16_t error = SocketErrorFromQt(socketError);
    if (state == sockConnecting) {
        lastError = error;
        logSocket(loWsockErr, "Connection failed - " + SocketErrorText(error));
        dropTransport();
        state = sockClosed;
        raise(OnSessionConnected, error);
        if (state == sockClosed) {
            raise(OnSessionClosed, error);
        }
        return;
    }
    if (socketError == QAbstractSocket::RemoteHostClosedError && writer->ResetByPeer()) {
        error = sockErrConnectionReset;
    }
    if (error != 0) {
        lastError = error;
        closeError = error;
    }
    if (transport && transport->state() == QAbstractSocket::UnconnectedState) {
        onTcpDisconnected();
    }
}

void TSslSocket::onTcpDisconnected()
{
    // The connection has ended: what the writer still holds can never go, and the lines the peer has not
    // acknowledged are told now, with the reason.
    dropUnsent(endReason());
    if (state == sockClosed || finishQueued) {
        return;
    }
    state = sockClosing;
    finishQueued = true;
    // Closed from the event loop, so that a handler never sees its socket close under it.
    const unsigned closing = session;
    QTimer::singleShot(0, this, [this, closing] {
        if (closing == session) {
            finishSession(closeError);
        }
    });
}

std::string TSslSocket::endReason() const
{
    if (closeError != 0) {
        return SocketErrorText(closeError);
    }
    // The peer's close notification began the close, whichever way it ended.
    if (sessionEndedByPeer) {
        return "SSL Session Closed by Peer";
    }
    return closeTimedOut ? "Close Timed Out" : "Connection Closed by Peer";
}

void TSslSocket::finishSession(std::uint16_t error)
{
    finishQueued = false;
    if (state == sockClosed) {
        return;
    }
    if (tls) {
        tls->TransportClosed();
    }
    // What the peer sent before it closed is still delivered, one read for each pass of the event loop,
    // so that timers and other sockets keep their turn.
    if (deliverRemainder()) {
        finishQueued = true;
        const unsigned closing = session;
        QTimer::singleShot(0, this, [this, closing, error] {
            if (closing == session) {
                finishSession(error);
            }
        });
        return;
    }
    dropTransport();
    state = sockClosed;
    ++session;
    logSocket(error ? loWsockErr : loWsockInfo, "Closed" + (error ? " - " + SocketErrorText(error) : ""));
    raiseHeldEvents(); // the connection's last word comes last
    raise(OnSessionClosed, error);
}

void TSslSocket::Close()
{
    if (state == sockClosed || finishQueued) {
        return;
    }
    if (IsUdp()) {
        dropTransport();
        state = sockClosed;
        ++session;
        return;
    }
    if (state == sockConnecting) {
        dropTransport();
        state = sockClosing;
        onTcpDisconnected();
        return;
    }
    if (state == sockClosing) {
        return;
    }
    state = sockClosing;
    const unsigned closing = session;
    QTimer::singleShot(closeGraceMsecs, this, [this, closing] {
        if (closing == session && transport) {
            closeTimedOut = true;
            transport->abort();
        }
    });
    if (tls) {
        tls->Shutdown();
    }
    writer->Flush();
    closeOnceAcknowledged();
}

void TSslSocket::closeOnceAcknowledged()
{
    if (state != sockClosing || !transport || finishQueued) {
        closeWhenDrained = false;
        return;
    }
    // Only then does the connection end with an orderly close: bytes still on their way might yet be
    // lost after the close, without a word. The grace timer ends a close that does not come to this.
    if (writer->Pending() == 0 && transport->bytesToWrite() == 0 && writer->SystemUnacknowledged() == 0) {
        closeWhenDrained = false;
        static_cast<QTcpSocket*>(transport)->disconnectFromHost();
        return;
    }
    closeWhenDrained = true;
    if (!acknowledgementLook) {
        acknowledgementLook = new QTimer(this);
        acknowledgementLook->setInterval(acknowledgementLookMsecs);
        connect(acknowledgementLook, &QTimer::timeout, this, [this] {
            if (closeWhenDrained) {
                closeOnceAcknowledged();
            }
            if (!closeWhenDrained) {
                acknowledgementLook->stop();
            }
        });
    }
    if (!acknowledgementLook->isActive()) {
        acknowledgementLook->start();
    }
}

void TSslSocket::CloseDelayed()
{
    const unsigned closing = session;
    QTimer::singleShot(0, this, [this, closing] {
        if (closing == session) {
            Close();
        }
    });
}

void TSslSocket::Abort(std::uint16_t error)
{
    if (state == sockClosed) {
        return;
    }
    raiseHeldEvents();
    dropUnsent(error != 0 ? SocketErrorText(error) : std::string("Connection Dropped"));
    dropTransport();
    state = sockClosed;
    finishQueued = false;
    ++session;
    raise(OnSessionClosed, error);
}

void TSslSocket::dropTransport()
{
    dropUnsent("Connection Dropped");
    closeWhenDrained = false;
    closeTimedOut = false;
    tlsBurstOpen = false;
    if (!transport) {
        return;
    }
    tls.reset();
    transport->disconnect(this);
    transport->abort();
    // Qt may be inside one of this socket's signals; it is deleted once that has returned.
    transport->deleteLater();
    transport = nullptr;
}

void TSslSocket::dropUnsent(const std::string& reason)
{
    tellDropped(writer->Detach(), reason);
}

void TSslSocket::tellDropped(std::int64_t lines, const std::string& reason)
{
    if (lines > 0) {
        raiseOwnerEvent([this, lines, reason] {
            if (OnLinesDropped) {
                OnLinesDropped(this, lines, reason);
            }
        });
    }
}

void TSslSocket::sessionClosedByPeer()
{
    if (state != sockConnected) {
        return;
    }
    // Whether the peer reads what reaches it after its notification, or throws it away, nothing here can
    // tell: the close waits for its acknowledgement as any close does, and tells what it lacks at the end,
    // when the connection is reset so that none of it arrives after all.
    sessionEndedByPeer = true;
    logSocket(loSslInfo, "SSL Session Closed by Peer");
    Close();
}
