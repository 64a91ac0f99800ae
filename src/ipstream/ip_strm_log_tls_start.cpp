/*
 * Prepares TLS for the log before a start and wires a client socket for its handshake. StartStream
 * calls loadSslLibrary and then prepareSslContext, the second only after the settings check.
 * prepareClientSsl adds client settings to the shared sslContext, and startClientHandshake later
 * points a socket at that context and routes its TLS events to the log's handlers. Library
 * exceptions are reported under the log title rather than passed on.
 */
#include "helpers/general.h"
#include "ipstream/ip_strm_log.h"
#include "netpack/ssl_context.h"
#include "platform/exception.h"

#include <QFileInfo>

namespace {

const char* const ClientCipherList = "ALL:!ADH:RC4+RSA:+SSLv2:@STRENGTH";

} // namespace

// True when the library is ready; reports its version the first time, unless a session sharing the flag has.
bool TIpStrmLog::loadSslLibrary()
{
    // An already loaded library returns at once and reports no version.
    if (sslContext->SslLibraryLoaded()) {
        return true;
    }
    try {
        sslContext->LoadSslLibrary();
    } catch (const std::exception& error) {
        reportTitledError(0, " Error Starting SSL - " + ExceptionText(error));
        return false;
    }
    // SslVersionTold, when set, points at a flag shared between sessions: the first one to load
    // reports the version and the rest stay silent. Without that flag, each load here reports it.
    if (SslVersionTold) {
        if (*SslVersionTold) {
            return true;
        }
        *SslVersionTold = true;
    }
    LogProgInfo(0, "SSL Version: " + TSslContext::SslVersionText() + ", Dir: " + TSslContext::SslLibraryDir());
    return true;
}

// False after an error was reported.
bool TIpStrmLog::prepareSslContext()
{
    try {
        // Peer checks and caching are reset on each start, so a server start does not inherit
        // settings from a previous client start.
        sslContext->SslSessCacheModes = 0;
        sslContext->SslVerifyPeer = false;
        sslContext->SslVerifyPeerModes = 0;
        // The session cache is created once and kept for later starts.
        if (!ExternalSslSessCache) {
            ExternalSslSessCache = new TSslSessionCache(this);
        }
        if (LogProtocol == logprotTcpClient) {
            prepareClientSsl();
        }
        // InitContext runs only once; later starts do not call it again.
        if (!sslContext->IsCtxInitialized()) {
            sslContext->InitContext();
        }
        return true;
    } catch (const std::exception& error) {
        reportTitledError(0, " Error Starting SSL - " + ExceptionText(error));
        return false;
    }
}

void TIpStrmLog::prepareClientSsl()
{
    sslContext->SslCipherList = ClientCipherList;
    sslContext->SslOptions2 |= sslOpt2_NO_RENEGOTIATION | sslOpt2_NO_SESSION_RESUMPTION_ON_RENEGOTIATION;
    sslContext->SetSslCliSecurity(logSslCliSecurity);
    if (LogSslVerMethod == logSslVerNone) {
        return;
    }
    sslContext->SslVerifyPeer = true;
    sslContext->SslOcspStatus = true;
    sslContext->SslVerifyPeerModes = SslVerifyMode_PEER;
    // With caching on, the library neither looks up nor stores sessions itself, so each session
    // passes through OnSslCliGetSession and OnSslCliNewSession.
    if (SslSessCache) {
        sslContext->SslSessCacheModes =
            sslSESS_CACHE_CLIENT | sslSESS_CACHE_NO_INTERNAL_LOOKUP | sslSESS_CACHE_NO_INTERNAL_STORE;
    }
    // Without a bundle of our own the system's CA store holds the trusted roots.
    sslContext->SslCAFile.clear();
    if (logSslRootFile.empty()) {
        return;
    }
    // A root file that does not exist is reported as information only, and the system store stays
    // in use.
    const std::string path = rootFilePath(logSslRootFile);
    if (QFileInfo::exists(QString::fromStdString(path))) {
        sslContext->SslCAFile = path;
    } else {
        reportInfo(0, " Can Not Find SSL CA Bundle File - " + path);
    }
}

// Turns TLS on for a client socket and hooks its session, verify, handshake and failure events.
// The channel is set to the handshake state before the start is reported.
void TIpStrmLog::startClientHandshake(TSslSocket* socket, int socnr)
{
    const TStrmChanInfo& info = entry(socnr);
    try {
        socket->SslContext = sslContext;
        socket->SslEnable = true;
        socket->SslMode = sslModeClient;
        socket->OnSslCliGetSession = [this](TSslSocket* sender, SSL_SESSION*& session, bool& freeSession) {
            SocketSslCliGetSession(sender, session, freeSession);
        };
        socket->OnSslCliNewSession = [this](TSslSocket* sender, SSL_SESSION* session, bool reused,
                                            bool& incRefCount) {
            SocketSslCliNewSession(sender, session, reused, incRefCount);
        };
        socket->OnSslHandshakeDone = [this](TSslSocket* sender, std::uint16_t error, X509* peerCert,
                                            bool& disconnect) {
            SocketSslHandshakeDone(sender, error, peerCert, disconnect);
        };
        socket->OnSslVerifyPeer = [this](TSslSocket* sender, int& ok, X509* cert) {
            SocketSslVerifyPeer(sender, ok, cert);
        };
        socket->OnSslFailed = [this](TSslSocket* sender, const std::string& failure, const std::string& reason) {
            SocketSslFailed(sender, failure, reason);
        };
        SetLogState(socnr, logstateHandshake);
        reportInfo(socnr, " Starting SSL Handshake to Address " + HostPortText(info.RemoteAddr, info.RemotePort));
    } catch (const std::exception& error) {
        reportTitledError(socnr, " Error Starting SSL - " + ExceptionText(error));
    }
}
