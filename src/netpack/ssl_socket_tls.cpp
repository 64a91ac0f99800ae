/*
 * Creates the TLS layer on a connected transport and passes the layer's callbacks on to the
 * owner's handlers, each run through guarded. Starting TLS also arms a handshake timer that acts
 * only while the same session and layer remain.
 */
#include "netpack/ssl_context.h"
#include "netpack/ssl_errors.h"
#include "netpack/ssl_layer.h"
#include "netpack/ssl_socket.h"

#include <QTcpSocket>
#include <QTimer>
#include <openssl/ssl.h>

void TSslSocket::startTls()
{
    guarded([this] {
        if (!SslContext || !SslContext->IsCtxInitialized()) {
            throw ESslException("SSL Context Not Initialized");
        }
        tls = std::make_unique<TSslLayer>(*this, *transport, SslContext->Handle(), SslMode, SslServerName);
        logSocket(loSslInfo, "Starting SSL Handshake");
        // A peer that never answers must not hold the connection, nor a server's client slot, for good.
        const unsigned current = session;
        QTimer::singleShot(SslHandshakeTimeout, this, [this, current] {
            if (current == session && tls) {
                tls->HandshakeTimedOut();
            }
        });
        tls->StartHandshake();
    });
}

void TSslSocket::raiseSslCliGetSession(SSL_SESSION*& resumed, bool& freeSession)
{
    if (OnSslCliGetSession) {
        guarded([&] { OnSslCliGetSession(this, resumed, freeSession); });
    }
}

bool TSslSocket::raiseSslCliNewSession(SSL_SESSION* given, bool reused)
{
    // The handler sets incRefCount to keep the session; with no handler set, false is returned.
    bool incRefCount = false;
    if (OnSslCliNewSession) {
        guarded([&] { OnSslCliNewSession(this, given, reused, incRefCount); });
    }
    return incRefCount;
}

void TSslSocket::raiseSslVerifyPeer(int& ok, X509* cert)
{
    if (OnSslVerifyPeer) {
        guarded([&] { OnSslVerifyPeer(this, ok, cert); });
    }
}

void TSslSocket::raiseSslHandshakeDone(std::uint16_t error)
{
    // The session is taken before the handler runs, since the handler may close or reopen the
    // socket; afterwards nothing more happens unless the same session is still connected.
    const unsigned current = session;
    if (error == 0) {
        logSocket(loSslInfo, tls->ResultText());
    } else {
        logSocket(loSslErr, "SSL Handshake Failed - " + tls->ResultText());
    }
    bool disconnect = false;
    if (OnSslHandshakeDone) {
        guarded([&] { OnSslHandshakeDone(this, error, tls->PeerCert(), disconnect); });
    }
    if (current != session || state != sockConnected) {
        return;
    }
    // The layer learns the verdict first; a failed handshake, or a handler that asks to
    // disconnect, then starts an orderly close.
    tls->SessionJudged(error == 0 && !disconnect);
    if (error != 0 || disconnect) {
        Close();
    } else if (availableBytes() > 0) {
        // Data that came with the last handshake message.
        scheduleDataAvailable();
    }
}

void TSslSocket::raiseSslFailed(const std::string& failure, const std::string& reason)
{
    logSocket(loSslErr, failure + " - " + reason);
    raiseOwnerEvent([this, failure, reason] {
        // The handler is looked up when the event runs, so a handler set or cleared in the
        // meantime is the one that counts.
        if (OnSslFailed) {
            OnSslFailed(this, failure, reason);
        }
    });
}
