/*
 * Runs a TLS endpoint inside the test's thread, driving OpenSSL through two memory BIOs and moving
 * bytes to and from a QTcpSocket by hand. take feeds the socket's bytes into incoming, then
 * advances the handshake, reads lines or waits for the peer's close notification, and flush sends
 * whatever OpenSSL queued in outgoing. The flags stalled, readingOn and closeNotifySent decide
 * which of these take does, and the public methods change them before calling take or flush.
 */
#include "tls_memory_peer.h"

#include "test_certs.h"

#include <algorithm>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdexcept>

TlsMemoryPeer::TlsMemoryPeer(QTcpSocket& peerSocket, bool server, int version) : socket(peerSocket)
{
    ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    // Equal minimum and maximum pin the connection to the one version asked for.
    SSL_CTX_set_min_proto_version(ctx, version);
    SSL_CTX_set_max_proto_version(ctx, version);
    if (server && (SSL_CTX_use_certificate_chain_file(ctx, TestPki().cert("server").c_str()) != 1 ||
                   SSL_CTX_use_PrivateKey_file(ctx, TestPki().key("server").c_str(), SSL_FILETYPE_PEM) != 1)) {
        throw std::runtime_error("the peer cannot load its certificate");
    }
    ssl = SSL_new(ctx);
    incoming = BIO_new(BIO_s_mem());
    outgoing = BIO_new(BIO_s_mem());
    // An empty incoming buffer then reads as "retry", not end of file, so the handshake and
    // SSL_read wait for more bytes.
    BIO_set_mem_eof_return(incoming, -1);
    // ssl takes ownership of both BIOs and frees them in SSL_free.
    SSL_set_bio(ssl, incoming, outgoing);
    if (server) {
        SSL_set_accept_state(ssl);
    } else {
        SSL_set_connect_state(ssl);
        // The client sends its hello at once; the server waits for it.
        SSL_do_handshake(ssl);
        flush();
    }
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { take(); });
    // Handles bytes that were already waiting before the signal was connected.
    take();
}

TlsMemoryPeer::~TlsMemoryPeer()
{
    // The lambda captures this, so it must not outlive the object.
    QObject::disconnect(&socket, &QTcpSocket::readyRead, &socket, nullptr);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
}

bool TlsMemoryPeer::Established() const
{
    return SSL_is_init_finished(ssl) == 1;
}

// All that is queued goes in one write.
void TlsMemoryPeer::flush()
{
    QByteArray bytes;
    char chunk[4096];
    int count = 0;
    while ((count = BIO_read(outgoing, chunk, sizeof chunk)) > 0) {
        bytes.append(chunk, count);
    }
    if (!bytes.isEmpty()) {
        socket.write(bytes);
        socket.flush();
    }
}

void TlsMemoryPeer::take()
{
    // While stalled, bytes stay in the socket, whose one-byte buffer makes the sender's window
    // close.
    if (stalled) {
        return;
    }
    const QByteArray bytes = socket.readAll();
    BIO_write(incoming, bytes.data(), static_cast<int>(bytes.size()));
    // Clearing the queue means ERR_peek_error below sees only this shutdown's error.
    ERR_clear_error();
    if (!Established()) {
        SSL_do_handshake(ssl);
    }
    if (Established() && (!closeNotifySent || readingOn)) {
        readLines();
    } else if (closeNotifySent && !closeNotifyBack && !dataAfterCloseNotify) {
        // After this end's notification, a second SSL_shutdown returns 1 once the peer's
        // notification has arrived, and fails if application data comes first.
        const int result = SSL_shutdown(ssl);
        closeNotifyBack = result == 1;
        dataAfterCloseNotify = result < 0 && ERR_GET_REASON(ERR_peek_error()) == SSL_R_APPLICATION_DATA_AFTER_CLOSE_NOTIFY;
    }
    flush();
}

void TlsMemoryPeer::readLines()
{
    char plain[4096];
    int count = 0;
    while ((count = SSL_read(ssl, plain, sizeof plain)) > 0) {
        const int lines = static_cast<int>(std::count(plain, plain + count, '\n'));
        linesRead += lines;
        linesReadAfterCloseNotify += closeNotifySent ? lines : 0;
    }
    // A zero return from the last read means the peer's close notification arrived.
    closeNotifyBack = closeNotifyBack || SSL_get_error(ssl, count) == SSL_ERROR_ZERO_RETURN;
}

void TlsMemoryPeer::Stall()
{
    stalled = true;
    // Qt's buffer takes no more, so the connection's window closes.
    socket.setReadBufferSize(1);
}

void TlsMemoryPeer::SendCloseNotify(const std::string& dataBefore)
{
    if (!dataBefore.empty()) {
        SSL_write(ssl, dataBefore.data(), static_cast<int>(dataBefore.size()));
    }
    closeNotifySent = true;
    // A first SSL_shutdown only queues this end's notification; flush sends it together with the
    // data before it.
    SSL_shutdown(ssl);
    flush();
}

void TlsMemoryPeer::ReadOn()
{
    readingOn = true;
    stalled = false;
    // A size of 0 makes Qt's read buffer unlimited again.
    socket.setReadBufferSize(0);
    take();
}

void TlsMemoryPeer::SendBadRecord(const std::string& text)
{
    SSL_write(ssl, text.data(), static_cast<int>(text.size()));
    char record[4096];
    // The record is read straight from the BIO before flush can send it, and a byte near its end,
    // in its authenticated part, is flipped.
    const int count = BIO_read(outgoing, record, sizeof record);
    record[count - 2] = static_cast<char>(record[count - 2] ^ 1);
    socket.write(record, count);
    socket.flush();
}
