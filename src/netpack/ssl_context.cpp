/*
 * Wraps one SSL_CTX, which is built on demand either as a client context from the public settings
 * or as a server context at a given security level. Both inits go through newContext, which first
 * frees any earlier context, and both free the new context again if a later step throws, so a
 * failed init leaves none. A change of client security applies at once to an existing context and
 * is otherwise kept for the next InitContext. Library failures are raised as ESslException
 * carrying the library's latest reason.
 */
#include "netpack/ssl_context.h"

#include "netpack/ssl_errors.h"
#include "netpack/ssl_layer.h"
#include "netpack/ssl_security_levels.h"

#include <dlfcn.h>
#include <openssl/ssl.h>

TSslContext::TSslContext(QObject* owner) : QObject(owner)
{
}

TSslContext::~TSslContext()
{
    freeContext();
}

void TSslContext::freeContext()
{
    // SSL_CTX_free accepts null, so freeing before any init or twice does nothing more; the reset
    // keeps IsCtxInitialized and Handle in step.
    SSL_CTX_free(ctx);
    ctx = nullptr;
}

void TSslContext::LoadSslLibrary()
{
    if (OPENSSL_init_ssl(0, nullptr) != 1) {
        throw ESslException("Can Not Load SSL Library - " + SslErrorText());
    }
    // Only a successful init sets the flag; a throw leaves it as it was.
    libraryLoaded = true;
}

std::string TSslContext::SslVersionText()
{
    return OpenSSL_version(OPENSSL_VERSION);
}

std::string TSslContext::SslLibraryDir()
{
    Dl_info info{};
    // dladdr on a libssl function finds the shared object it came from; no match or no file name
    // gives "Unknown".
    if (dladdr(reinterpret_cast<void*>(&SSL_new), &info) == 0 || !info.dli_fname) {
        return "Unknown";
    }
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    // "/usr/lib/libssl.so.3" gives "/usr/lib"; a bare file name with no slash gives ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void TSslContext::SetSslCliSecurity(TSslCliSecurity level)
{
    cliSecurity = level;
    if (ctx) {
        ApplyCliSecurity(ctx, level);
    }
}

void TSslContext::newContext(const SSL_METHOD* method)
{
    // Any earlier context is freed first, so a second init replaces the old context rather than
    // keeping both.
    freeContext();
    ctx = SSL_CTX_new(method);
    if (!ctx) {
        throw ESslException("Can Not Create SSL Context - " + SslErrorText());
    }
    // An idle connection keeps no read and write buffers: thousands of them stay small.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
}

void TSslContext::InitContext()
{
    newContext(TLS_client_method());
    try {
        SSL_CTX_set_options(ctx, SslOptions2);
        // An empty list keeps the library's default ciphers; a list the library rejects fails the
        // init.
        if (!SslCipherList.empty() && SSL_CTX_set_cipher_list(ctx, SslCipherList.c_str()) != 1) {
            throw ESslException("Can Not Set SSL Ciphers - " + SslErrorText());
        }
        ApplyCliSecurity(ctx, cliSecurity);
        // Without SslVerifyPeer the configured modes are ignored; no callback is set here because
        // each layer sets its own per session.
        SSL_CTX_set_verify(ctx, SslVerifyPeer ? SslVerifyPeerModes : SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_session_cache_mode(ctx, SslSessCacheModes);
        // The new-session callback is installed only when client caching is asked for.
        if (SslSessCacheModes & sslSESS_CACHE_CLIENT) {
            SSL_CTX_sess_set_new_cb(ctx, &TSslLayer::NewSessionCallback);
        }
        if (SslOcspStatus) {
            SSL_CTX_set_tlsext_status_type(ctx, TLSEXT_STATUSTYPE_ocsp);
        }
        // Roots are loaded only to verify: the system bundle costs every context hundreds of kilobytes.
        const bool loaded = !SslVerifyPeer ||
                            (SslCAFile.empty() ? SSL_CTX_set_default_verify_paths(ctx) == 1
                                               : SSL_CTX_load_verify_locations(ctx, SslCAFile.c_str(), nullptr) == 1);
        // Without verification this counts as loaded; otherwise an empty SslCAFile means the
        // default paths, else that one file.
        if (!loaded) {
            throw ESslException("Can Not Load SSL CA Bundle File - " + SslErrorText());
        }
    } catch (...) {
        // A context left half set up is freed before rethrowing, so IsCtxInitialized stays false
        // after a failed init.
        freeContext();
        throw;
    }
}

void TSslContext::InitServerContext(TSslSrvSecurity level)
{
    newContext(TLS_server_method());
    try {
        // A server context refuses renegotiation and picks the cipher by its own order rather than
        // the client's.
        SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
        ApplySrvSecurity(ctx, level);
    } catch (...) {
        freeContext();
        throw;
    }
}

X509_STORE* TSslContext::CertStore() const
{
    // Null without a context; the store belongs to the context and goes with it.
    return ctx ? SSL_CTX_get_cert_store(ctx) : nullptr;
}
