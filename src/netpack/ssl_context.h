#pragma once

#include "netpack/net_logger.h"
#include "netpack/ssl_security.h"

#include <QObject>
#include <cstdint>
#include "netpack/ssl_types.h"
#include <string>

// Session cache modes, peer verification modes and options of a context; the values are the library's.
inline constexpr unsigned sslSESS_CACHE_CLIENT = 0x0001;
inline constexpr unsigned sslSESS_CACHE_NO_INTERNAL_LOOKUP = 0x0100;
inline constexpr unsigned sslSESS_CACHE_NO_INTERNAL_STORE = 0x0200;
inline constexpr int SslVerifyMode_PEER = 0x01;
inline constexpr std::uint64_t sslOpt2_NO_SESSION_RESUMPTION_ON_RENEGOTIATION = std::uint64_t{1} << 16;
inline constexpr std::uint64_t sslOpt2_NO_RENEGOTIATION = std::uint64_t{1} << 30;

// The TLS settings of sockets. It holds no library object until InitContext, so a session that never
// uses TLS pays nothing for it. A client context is shared by the sockets of one session; a server
// context serves one TLS port.
class TSslContext : public QObject
{
    Q_OBJECT

public:
    explicit TSslContext(QObject* owner = nullptr);
    ~TSslContext() override;

    // Readies the TLS library once for the process; raises ESslException when it cannot be used.
    void LoadSslLibrary();
    bool SslLibraryLoaded() const { return libraryLoaded; }
    // "OpenSSL 3.0.11 19 Sep 2023", and the folder the library was loaded from.
    static std::string SslVersionText();
    static std::string SslLibraryDir();

    TSslCliSecurity SslCliSecurity() const { return cliSecurity; }
    // Applied at once to an initialised client context.
    void SetSslCliSecurity(TSslCliSecurity level);
    unsigned SslSessCacheModes = 0;
    bool SslVerifyPeer = false;
    int SslVerifyPeerModes = 0;
    std::string SslCipherList;
    std::uint64_t SslOptions2 = 0;
    // Asks servers to staple the OCSP status of their certificate.
    bool SslOcspStatus = false;
    // The trusted roots; empty means the system's CA store.
    std::string SslCAFile;
    TNetLogger* NetLogger = nullptr;

    bool IsCtxInitialized() const { return ctx != nullptr; }
    // A client context from the settings above; raises ESslException.
    void InitContext();
    // An empty server context at a server security level, for the caller to give its certificate.
    void InitServerContext(TSslSrvSecurity level);
    SSL_CTX* Handle() const { return ctx; }
    // The context's trusted roots, for checks outside a handshake.
    X509_STORE* CertStore() const;

private:
    void newContext(const SSL_METHOD* method);
    void freeContext();

    TSslCliSecurity cliSecurity = sslCliSecTls12;
    SSL_CTX* ctx = nullptr;
    bool libraryLoaded = false;
};
