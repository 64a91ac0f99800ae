/*
 * Handles TLS events for the log's sockets: client session caching in ExternalSslSessCache, the
 * end of each handshake, library failure reports and removal of cached sessions. Handlers that
 * report on a channel take its number from the sender's Tag. Caching needs both SslSessCache and a
 * cache object, and each lookup, store and removal is keyed by sessionKey of the peer. A client's
 * peer is let through the handshake and judged afterwards by verifyServerCertificate; a failure
 * closes the socket and counts toward RetryAttempts.
 */
#include "helpers/general.h"
#include "ipstream/ip_strm_log.h"
#include "netpack/ssl_layer.h"

#include <openssl/ssl.h>

namespace {

// The peer's address and port with nothing between them: 192.0.2.7 and 443 give "192.0.2.7443".
std::string sessionKey(const TSslSocket* socket)
{
    return socket->GetPeerAddr() + socket->GetPeerPort();
}

} // namespace

void TIpStrmLog::SocketSslCliGetSession(TSslSocket* sender, SSL_SESSION*& session, bool& freeSession)
{
    // With caching off, session and freeSession are left as the caller set them.
    if (!SslSessCache || !ExternalSslSessCache) {
        return;
    }
    session = ExternalSslSessCache->GetSession(sessionKey(sender), freeSession);
}

void TIpStrmLog::SocketSslCliNewSession(TSslSocket* sender, SSL_SESSION* session, bool reused, bool& incRefCount)
{
    const int socnr = sender->Tag;
    if (!SslSessCache || !ExternalSslSessCache || !validEntry(socnr)) {
        return;
    }
    // A resumed session is reported but not stored again.
    if (reused) {
        reportInfo(socnr, " SSL Session Reused");
        return;
    }
    // A session may come after the handshake, when its certificate is already known to be revoked.
    if (ocspClient->KnownRevoked(SSL_SESSION_get0_peer(session))) {
        return;
    }
    ExternalSslSessCache->CacheSession(sessionKey(sender), session, incRefCount);
    reportInfo(socnr, " SSL New Session");
}

// For a sender whose Tag is not a valid channel, ok stays as the library set it.
void TIpStrmLog::SocketSslVerifyPeer(TSslSocket* sender, int& ok, X509* /*cert*/)
{
    // The decision is taken once the handshake is done, so no handshake is broken off here.
    if (validEntry(sender->Tag)) {
        ok = 1;
    }
}

void TIpStrmLog::SocketSslHandshakeDone(TSslSocket* sender, std::uint16_t error, X509* peerCert, bool& disconnect)
{
    const int socnr = sender->Tag;
    if (!validEntry(socnr)) {
        return;
    }
    // The owner's hook runs first and may set disconnect, which the code below treats like a
    // handshake error.
    if (OnLogHandshakeDone) {
        OnLogHandshakeDone(sender, error, peerCert, disconnect);
    }
    const std::string resultText = sender->Ssl() ? sender->Ssl()->ResultText() : std::string();
    // On the server side a failure only forces disconnect, and success marks the channel ready at
    // once.
    if (LogProtocol == logprotTcpServer) {
        if (error != 0 || disconnect) {
            reportTitledError(socnr, " SSL Handshake Failed - " + resultText);
            disconnect = true;
        } else {
            reportInfo(socnr, " " + resultText);
            SetLogState(socnr, logstateOK);
        }
        return;
    }
    if (error != 0 || disconnect) {
        clientHandshakeFailed(socnr, resultText);
        sender->CloseDelayed();
        return;
    }
    reportInfo(socnr, " " + resultText);
    std::string verifyText;
    // A resumed session, or the LogSslVerNone method, skips verification.
    if (!sender->Ssl()->SessionReused() && LogSslVerMethod != logSslVerNone &&
        !verifyServerCertificate(sender, socnr, peerCert, verifyText)) {
        // A server we cannot trust is treated as a failed handshake: the channel is never reported ready.
        disconnect = true;
        clientHandshakeFailed(socnr, verifyText);
        return;
    }
    // A verified handshake resets the retry count, so RetryAttempts counts failures in a row.
    entry(socnr).RetryCount = 0;
    SetLogState(socnr, logstateOK);
}

void TIpStrmLog::clientHandshakeFailed(int socnr, const std::string& resultText)
{
    TStrmChanInfo& info = entry(socnr);
    const std::string message = " SSL Handshake Failed - " + resultText;
    if (info.LogState == logstateNone || info.LogState == logstateStopping) {
        reportTitledError(socnr, message);
        return;
    }
    // With CheckPing set, a failed handshake does not add to RetryCount here.
    if (!CheckPing) {
        ++info.RetryCount;
    }
    // With RetryAttempts 3, the third counted failure stops the channel. A value of 0 or less
    // never stops here and leaves the choice to retryOrStop.
    if (RetryAttempts > 0 && info.RetryCount >= RetryAttempts) {
        reportTitledError(socnr, message + ", After Total Retries " + std::to_string(info.RetryCount));
        SetLogState(socnr, logstateStopping);
        SetLogState(socnr, logstateNone);
        return;
    }
    reportTitledError(socnr, message + retryOrStop(socnr));
}

// The socket's own line does not pass the owner's log options; the reason is the session's to tell.
void TIpStrmLog::SocketSslFailed(TSslSocket* sender, const std::string& failure, const std::string& reason)
{
    std::string from;
    // Only server-side client sockets add the peer's address to the message.
    if (const auto* client = dynamic_cast<const TSocketClient*>(sender)) {
        from = " from Address " + HostPortText(client->PeerAddr, client->PeerPort);
    }
    reportTitledError(sender->Tag, " " + failure + from + " - " + reason);
}

void TIpStrmLog::uncacheSession(TSslSocket* socket)
{
    if (!SslSessCache || !ExternalSslSessCache) {
        return;
    }
    // A single line says whether the peer's session was found and removed.
    LogProgInfo(socket->Tag, ExternalSslSessCache->RemoveSession(sessionKey(socket))
                                 ? "SSL Session Uncached After Failure"
                                 : "SSL Session Not Found in Cache");
}

void TIpStrmLog::uncacheSessionsOf(X509* revokedCert)
{
    if (!ExternalSslSessCache) {
        return;
    }
    // One log line is written per removed session, so two removed sessions give two lines. Unlike
    // uncacheSession, this does not look at SslSessCache.
    for (int removed = ExternalSslSessCache->RemoveSessionsOf(revokedCert); removed > 0; --removed) {
        LogProgInfo(0, "SSL Session Uncached After Failure");
    }
}
