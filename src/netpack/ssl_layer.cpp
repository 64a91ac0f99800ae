/*
 * Runs one TLS session over a Qt socket through memory BIOs: ciphertext taken from Qt's buffer or
 * straight from the system is written into readBio, and whatever the library puts in writeBio is
 * handed to the owning socket's queueRecords. The owner drives it with StartHandshake, then
 * ContinueHandshake as bytes arrive, then Read, Write and TakesLines once established, and finally
 * Shutdown or destruction. Results and verification events go back through the owning TSslSocket.
 * The layer is stored in the SSL's ex data so that the static library callbacks can find it.
 */
#include "netpack/ssl_layer.h"

#include "netpack/net_address.h"
#include "netpack/ssl_errors.h"
#include "netpack/ssl_socket.h"

#include <QAbstractSocket>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// Ciphertext moves in pieces of this size, so the memory buffers stay small on thousands of sockets.
constexpr int chunkSize = 4096;

int layerIndex()
{
    // One index for the whole process, taken at first use; a function-local static is initialised
    // only once.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

} // namespace

TSslLayer::TSslLayer(TSslSocket& owner, QAbstractSocket& connection, SSL_CTX* ctx, TSslMode sslMode,
                     const std::string& name)
    : socket(owner), transport(connection), mode(sslMode), serverName(name)
{
    // Otherwise a stale error from an earlier call would be reported as this failure's reason.
    ERR_clear_error();
    ssl = SSL_new(ctx);
    readBio = BIO_new(BIO_s_mem());
    writeBio = BIO_new(BIO_s_mem());
    // Whatever was made is freed before the throw (each free accepts null), since nothing is yet
    // owned by the SSL.
    if (!ssl || !readBio || !writeBio) {
        BIO_free(readBio);
        BIO_free(writeBio);
        SSL_free(ssl);
        throw ESslException("Can Not Create SSL Session - " + SslErrorText());
    }
    // An empty read buffer means "more to come", not the end of the stream.
    BIO_set_mem_eof_return(readBio, -1);
    // From here the SSL owns both BIOs, and the SSL_free in the destructor frees them too.
    SSL_set_bio(ssl, readBio, writeBio);
    // Lets VerifyCallback and NewSessionCallback get from the SSL back to this layer.
    SSL_set_ex_data(ssl, layerIndex(), this);
    // Keeps the context's verify mode but routes every verdict through peerVerified.
    SSL_set_verify(ssl, SSL_CTX_get_verify_mode(ctx), &TSslLayer::VerifyCallback);
    if (mode == sslModeServer) {
        SSL_set_accept_state(ssl);
        return;
    }
    SSL_set_connect_state(ssl);
    if (serverName.empty()) {
        return;
    }
    // An address is checked against the certificate's IP entries and never sent as SNI, which only
    // carries host names; a host name is both sent as SNI and required to match.
    if (IsIpAddress(serverName)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), serverName.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl, serverName.c_str());
        SSL_set1_host(ssl, serverName.c_str());
    }
}

TSslLayer::~TSslLayer()
{
    // The layer holds one reference to each chain certificate, and they are released before the
    // SSL.
    clearChain();
    // The library forgets a session whose connection ended before we sent our close notification. Since
    // TLS 1.1 neither the peer's close nor a reset needs to end it, and a reconnect then resumes.
    if (sessionAccepted && !failed) {
        // Only an established session that was neither refused through SessionJudged nor failed
        // gets this mark.
        SSL_set_shutdown(ssl, SSL_get_shutdown(ssl) | SSL_SENT_SHUTDOWN);
    }
    SSL_free(ssl);
}

void TSslLayer::clearChain()
{
    for (TSslChainCert& entry : chain) {
        X509_free(entry.Cert);
    }
    chain.clear();
}

TSslLayer* TSslLayer::of(SSL* ssl)
{
    return static_cast<TSslLayer*>(SSL_get_ex_data(ssl, layerIndex()));
}

void TSslLayer::StartHandshake()
{
    handshaking = true;
    if (mode == sslModeClient) {
        SSL_SESSION* session = nullptr;
        bool freeSession = false;
        // The socket may offer a saved session; freeSession says it handed over its own reference,
        // which is released once SSL_set_session has taken its own.
        socket.raiseSslCliGetSession(session, freeSession);
        if (session) {
            SSL_set_session(ssl, session);
            if (freeSession) {
                SSL_SESSION_free(session);
            }
        }
    }
    // A client's first step produces its hello; a server's usually just waits for bytes.
    stepHandshake();
}

void TSslLayer::ContinueHandshake()
{
    // One chunk at a time is fed while the handshake lasts, until Qt's buffer is empty or a step
    // has ended the handshake.
    while (handshaking && pullCiphertext()) {
        stepHandshake();
    }
}

void TSslLayer::stepHandshake()
{
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl);
    // Records produced by the step, an alert on failure included, are sent whatever the result.
    flushCiphertext();
    if (result == 1) {
        finishHandshake(0);
        return;
    }
    const int error = SSL_get_error(ssl, result);
    // The library only needs more bytes; the next ContinueHandshake resumes.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        return;
    }
    failHandshake(SslErrorText());
}

void TSslLayer::failHandshake(const std::string& reason)
{
    failed = true;
    resultText = reason;
    // Error code 1 stands for any failure and 0 for success.
    finishHandshake(1);
}

void TSslLayer::finishHandshake(std::uint16_t error)
{
    handshaking = false;
    established = error == 0;
    if (established) {
        const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
        // For example "SSL Connected with TLSv1.3, Cipher TLS_AES_256_GCM_SHA384, 256 bits".
        resultText = std::string("SSL Connected with ") + SSL_get_version(ssl) + ", Cipher " +
                     SSL_CIPHER_get_name(cipher) + ", " + std::to_string(SSL_CIPHER_get_bits(cipher, nullptr)) +
                     " bits";
        reportResumedSession();
    }
    // The done event comes last, after state and text are set, for success and failure alike.
    socket.raiseSslHandshakeDone(error);
}

void TSslLayer::TransportClosed()
{
    // Only a handshake in progress is failed; an established session is left as it is.
    if (handshaking) {
        failHandshake("Connection Closed During SSL Handshake");
    }
}

void TSslLayer::HandshakeTimedOut()
{
    if (handshaking) {
        failHandshake("SSL Handshake Timed Out");
    }
}

void TSslLayer::SessionJudged(bool accepted)
{
    // The session of a failed handshake is the library's to judge.
    if (!established) {
        return;
    }
    // The verdict decides in the destructor whether the session stays resumable.
    sessionAccepted = accepted;
    if (!accepted) {
        // Our close notification would leave it resumable, and a cache may hold this very session.
        SSL_CTX_remove_session(SSL_get_SSL_CTX(ssl), SSL_get0_session(ssl));
    }
}

void TSslLayer::Shutdown()
{
    // A handshake that we end ourselves reports nothing.
    handshaking = false;
    // Only a working session sends its close notification, once, without waiting for the peer's.
    if (established && !failed) {
        ERR_clear_error();
        SSL_shutdown(ssl);
        flushCiphertext();
    }
    // From now on Write returns -1, and Read gives only what was read ahead, then 0, or -1 after a
    // failure.
    established = false;
}

bool TSslLayer::pullCiphertext()
{
    char chunk[chunkSize];
    // Reads Qt's buffer; 0 or an error means nothing more is there for now.
    const qint64 count = transport.read(chunk, chunkSize);
    if (count <= 0) {
        return false;
    }
    BIO_write(readBio, chunk, static_cast<int>(count));
    return true;
}

bool TSslLayer::pullFromSystem()
{
    const int descriptor = static_cast<int>(transport.socketDescriptor());
    int arrived = 0;
    // FIONREAD tells how many bytes the system holds ready; if it fails nothing is read.
    if (::ioctl(descriptor, FIONREAD, &arrived) != 0) {
        return false;
    }
    // No more than has arrived by now, so that a peer that keeps sending does not hold the send time.
    const int wanted = arrived;
    char chunk[chunkSize];
    // Each pass takes at most one chunk: 10000 arrived bytes come as 4096, 4096 and 1808.
    while (arrived > 0) {
        const ssize_t count =
            ::recv(descriptor, chunk, static_cast<std::size_t>(std::min(arrived, chunkSize)), MSG_DONTWAIT);
        // An interrupted recv is retried without counting.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // The read took the error from the system, so Qt will never see it.
            if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                // EAGAIN only means fewer bytes came than announced; any other error is passed on
                // as the connection's failure.
                socket.connectionFailed(errno);
            }
            break;
        }
        BIO_write(readBio, chunk, static_cast<int>(count));
        arrived -= static_cast<int>(count);
    }
    // True when any byte was read.
    return arrived < wanted;
}

void TSslLayer::flushCiphertext()
{
    char chunk[chunkSize];
    int count = 0;
    // Drains everything the library wrote, in order, in pieces of up to 4096 bytes.
    while ((count = BIO_read(writeBio, chunk, chunkSize)) > 0) {
        socket.queueRecords(chunk, count);
    }
}

int TSslLayer::Read(char* buffer, int size)
{
    // Bytes read ahead are handed out first, before any new record is decrypted, so the stream
    // keeps its order.
    if (readAheadFrom < readAhead.size() && size > 0) {
        const std::size_t count = std::min(readAhead.size() - readAheadFrom, static_cast<std::size_t>(size));
        std::memcpy(buffer, readAhead.data() + readAheadFrom, count);
        readAheadFrom += count;
        if (readAheadFrom == readAhead.size()) {
            // Swapping with an empty string frees the capacity, which clear would keep.
            std::string().swap(readAhead); // an idle connection holds no buffer
            readAheadFrom = 0;
        }
        return static_cast<int>(count);
    }
    if (!established || size <= 0) {
        // Without a session, a failed one reads as -1 and any other as 0.
        return failed ? -1 : 0;
    }
    return readRecords(buffer, size);
}

bool TSslLayer::TakesLines()
{
    if (established) {
        readAheadArrived();
    }
    // Lines are taken only while the session works and the peer has not sent its close
    // notification.
    return established && (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN) == 0;
}

void TSslLayer::readAheadArrived()
{
    // Qt hears of the system's bytes only from the event loop, after the lines of this send time: they are
    // read behind its back, after what its buffer holds.
    bool arrived = false;
    // Qt's buffered bytes come before the system's, so they are fed first.
    while (pullCiphertext()) {
        arrived = true;
    }
    // The call stands before the || so that it runs even when Qt's buffer already gave bytes.
    arrived = pullFromSystem() || arrived;
    // With nothing new, nothing in readBio and nothing decrypted in the library, there is no
    // record to read.
    if (!arrived && BIO_ctrl_pending(readBio) == 0 && SSL_has_pending(ssl) == 0) {
        return;
    }
    char chunk[chunkSize];
    int count = 0;
    const std::size_t before = readAhead.size();
    // The loop ends when more ciphertext is needed, at the peer's close, or on a failure (-1).
    while ((count = readRecords(chunk, chunkSize)) > 0) {
        readAhead.append(chunk, static_cast<std::size_t>(count));
    }
    if (readAhead.size() > before) {
        // Only when plaintext was added is the socket asked to announce data.
        socket.scheduleDataAvailable();
    }
}

int TSslLayer::readRecords(char* buffer, int size)
{
    for (;;) {
        ERR_clear_error();
        const int count = SSL_read(ssl, buffer, size);
        // SSL_read may produce records of its own, such as alerts or handshake replies, and they
        // go out at once.
        flushCiphertext();
        if (count > 0) {
            return count;
        }
        const int error = SSL_get_error(ssl, count);
        if (error == SSL_ERROR_WANT_READ) {
            // The library wants more ciphertext: another chunk from Qt's buffer, or 0 when none is
            // there yet.
            if (!pullCiphertext()) {
                return 0;
            }
            continue;
        }
        if (error == SSL_ERROR_ZERO_RETURN) {
            // A close notification from the peer is not a failure: the socket is told and 0 is
            // returned.
            socket.sessionClosedByPeer();
            return 0;
        }
        // Any other error fails the session for good.
        recordFailed("SSL Read Failed");
        return -1;
    }
}

void TSslLayer::recordFailed(const std::string& failure)
{
    failed = true;
    established = false;
    // SslErrorText adds the library's reason to the operation's name and empties the queue.
    socket.raiseSslFailed(failure, SslErrorText());
    socket.CloseDelayed();
}

int TSslLayer::Write(const char* data, int size)
{
    if (!established) {
        // -1 before the handshake has ended and after a failure or a shutdown alike.
        return -1;
    }
    if (size <= 0) {
        return 0;
    }
    ERR_clear_error();
    // The records land in writeBio and are handed to the socket right away.
    const int count = SSL_write(ssl, data, size);
    flushCiphertext();
    if (count > 0) {
        return count;
    }
    recordFailed("SSL Write Failed");
    return -1;
}

std::int64_t TSslLayer::PendingBytes() const
{
    // The sum mixes plaintext read ahead, plaintext the library holds, ciphertext in readBio and
    // bytes in Qt's buffer, so it tells what is left at any stage rather than a plaintext size.
    return static_cast<std::int64_t>(readAhead.size() - readAheadFrom) +
           static_cast<std::int64_t>(SSL_pending(ssl)) +
           static_cast<std::int64_t>(BIO_ctrl_pending(readBio)) + transport.bytesAvailable();
}

bool TSslLayer::SessionReused() const
{
    return SSL_session_reused(ssl) == 1;
}

X509* TSslLayer::PeerCert() const
{
    // get0: the certificate remains the SSL's, and the caller must not free it.
    return SSL_get0_peer_certificate(ssl);
}

long TSslLayer::VerifyResult() const
{
    return SSL_get_verify_result(ssl);
}

std::string TSslLayer::MatchedName() const
{
    // The name the library matched during host verification, null when it matched none.
    const char* name = SSL_get0_peername(ssl);
    if (name) {
        return name;
    }
    // An address matches as itself; the library names only host names.
    return IsIpAddress(serverName) && VerifyResult() == X509_V_OK ? serverName : std::string();
}

std::vector<X509*> TSslLayer::PresentedChain() const
{
    std::vector<X509*> certs;
    // The stack and its certificates remain the SSL's, so the vector holds borrowed pointers; a
    // missing stack gives an empty vector.
    STACK_OF(X509)* presented = SSL_get_peer_cert_chain(ssl);
    for (int index = 0; index < sk_X509_num(presented); ++index) {
        certs.push_back(sk_X509_value(presented, index));
    }
    return certs;
}

std::string TSslLayer::StapledOcsp() const
{
    const unsigned char* response = nullptr;
    const long length = SSL_get_tlsext_status_ocsp_resp(ssl, &response);
    // The response stays the library's; the copy is empty when the server stapled none.
    return response && length > 0 ? std::string(reinterpret_cast<const char*>(response), static_cast<std::size_t>(length))
                                   : std::string();
}

int TSslLayer::StapledOcspStatus() const
{
    const std::string der = StapledOcsp();
    if (der.empty()) {
        // -1 means no stapled response or one that does not parse; otherwise it is the response
        // status, 0 when successful.
        return -1;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    // d2i advances the pointer past what it parsed, so a local copy of the pointer is used.
    OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &bytes, static_cast<long>(der.size()));
    const int status = response ? OCSP_response_status(response) : -1;
    OCSP_RESPONSE_free(response);
    return status;
}

int TSslLayer::VerifyCallback(int ok, X509_STORE_CTX* store)
{
    // The library keeps the SSL in the store context under a fixed index, and the layer is found
    // from it.
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    TSslLayer* layer = ssl ? of(ssl) : nullptr;
    // A verification without a layer keeps the library's verdict.
    return layer ? layer->peerVerified(ok, store) : ok;
}

int TSslLayer::peerVerified(int ok, X509_STORE_CTX* store)
{
    if (!ok) {
        // Every failing check is recorded, so one certificate may add several errors.
        verifyErrors.push_back(X509_STORE_CTX_get_error(store));
    }
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    if (cert) {
        bool known = false;
        for (const TSslChainCert& entry : chain) {
            // X509_cmp compares content, so a certificate met again in a later check is kept once.
            known = known || X509_cmp(entry.Cert, cert) == 0;
        }
        if (!known) {
            // The chain's own reference keeps the certificate past the handshake until clearChain
            // releases it.
            X509_up_ref(cert);
            // The error stored is the one found when the certificate was first met.
            chain.push_back({cert, X509_STORE_CTX_get_error(store)});
        }
    }
    socket.raiseSslVerifyPeer(ok, cert);
    return ok;
}

// Every session the server gives is a new one, also a ticket that follows a resumption.
int TSslLayer::NewSessionCallback(SSL* ssl, SSL_SESSION* session)
{
    TSslLayer* layer = of(ssl);
    if (!layer) {
        // 0 lets the library drop its reference.
        return 0;
    }
    // 1 hands our reference over to the handler that kept it.
    return layer->socket.raiseSslCliNewSession(session, false) ? 1 : 0;
}

// The library tells of new sessions only; a client context that keeps sessions hears of a resumed one too.
void TSslLayer::reportResumedSession()
{
    // Only a client session that was resumed, on a context that caches client sessions, is
    // reported.
    if (mode != sslModeClient || !SessionReused() ||
        (SSL_CTX_get_session_cache_mode(SSL_get_SSL_CTX(ssl)) & SSL_SESS_CACHE_CLIENT) == 0) {
        return;
    }
    SSL_SESSION* session = SSL_get0_session(ssl);
    if (socket.raiseSslCliNewSession(session, true)) {
        // A handler that keeps the session gets a reference of its own, as with a return of 1 from
        // NewSessionCallback.
        SSL_SESSION_up_ref(session);
    }
}
