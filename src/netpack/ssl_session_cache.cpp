/*
 * Keeps client TLS sessions in a key map that holds one reference to each, and decides whether a
 * kept one may still be offered. Each session carries, as library extra data, a heap copy of the
 * time of its full handshake. The copy callback duplicates that time when the library copies a
 * session, and the free callback deletes it with the session. GetSession drops a session whose
 * lifetime or server certificate has run out, CacheSession stamps and stores, and each removal
 * frees the map's reference.
 */
#include "netpack/ssl_session_cache.h"

#include "netpack/ocsp_clock.h"

#include <openssl/ssl.h>

namespace {

// The time of the full handshake, kept with the session. The library copies a session to make the one
// that a TLS 1.3 resumption brings, and the copy takes the time along.
void freeHandshakeTime(void* /*parent*/, void* time, CRYPTO_EX_DATA* /*data*/, int /*index*/, long /*argl*/,
                       void* /*argp*/)
{
    delete static_cast<std::int64_t*>(time);
}

int copyHandshakeTime(CRYPTO_EX_DATA* /*to*/, const CRYPTO_EX_DATA* /*from*/, void** time, int /*index*/,
                      long /*argl*/, void* /*argp*/)
{
    // A session never stamped leaves the slot null, and the copy stays unstamped; returning 1 lets
    // the library's copy go ahead.
    if (*time != nullptr) {
        *time = new std::int64_t(*static_cast<const std::int64_t*>(*time));
    }
    return 1;
}

int handshakeTimeIndex()
{
    // Reserved once, on first use, through a static local, so every session uses the same slot and
    // both callbacks are registered before any time is stored.
    static const int index =
        SSL_SESSION_get_ex_new_index(0, nullptr, nullptr, &copyHandshakeTime, &freeHandshakeTime);
    return index;
}

const std::int64_t* handshakeTime(SSL_SESSION* session)
{
    return static_cast<const std::int64_t*>(SSL_SESSION_get_ex_data(session, handshakeTimeIndex()));
}

bool mayBeOffered(SSL_SESSION* session, std::int64_t now)
{
    const std::int64_t* began = handshakeTime(session);
    // A session stamped at 1000 stops being offered once now reaches 1000 + 86400 = 87400; an
    // unstamped one is never offered.
    if (began == nullptr || now >= *began + SslSessionLifetimeSecs) {
        return false;
    }
    X509* server = SSL_SESSION_get0_peer(session);
    // Without a peer certificate the time alone decides; otherwise the certificate's notAfter must
    // not lie before now.
    return server == nullptr || ASN1_TIME_cmp_time_t(X509_get0_notAfter(server), static_cast<time_t>(now)) >= 0;
}

} // namespace

TSslSessionCache::~TSslSessionCache()
{
    for (const auto& [key, session] : sessions) {
        SSL_SESSION_free(session);
    }
}

SSL_SESSION* TSslSessionCache::GetSession(const std::string& key, bool& freeSession)
{
    freeSession = false;
    const auto found = sessions.find(key);
    if (found == sessions.end()) {
        return nullptr;
    }
    if (!mayBeOffered(found->second, OcspTimeNow())) {
        SSL_SESSION_free(found->second);
        sessions.erase(found);
        return nullptr;
    }
    // The caller gets a reference of its own to free, and the map keeps its one.
    SSL_SESSION_up_ref(found->second);
    freeSession = true;
    return found->second;
}

void TSslSessionCache::CacheSession(const std::string& key, SSL_SESSION* session, bool& incRefCount)
{
    // A session copied from a resumed one already carries the first handshake's time, so resuming
    // never extends the lifetime.
    if (handshakeTime(session) == nullptr) {
        SSL_SESSION_set_ex_data(session, handshakeTimeIndex(), new std::int64_t(OcspTimeNow()));
    }
    // A new key yields a null entry, and freeing null does nothing, so the first store under a key
    // frees nothing.
    SSL_SESSION*& kept = sessions[key];
    // Kept already: the reference handed over is one too many.
    SSL_SESSION_free(kept == session ? session : kept);
    kept = session;
    incRefCount = true;
}

bool TSslSessionCache::RemoveSession(const std::string& key)
{
    const auto found = sessions.find(key);
    if (found == sessions.end()) {
        return false;
    }
    SSL_SESSION_free(found->second);
    sessions.erase(found);
    return true;
}

int TSslSessionCache::RemoveSessionsOf(X509* serverCert)
{
    int removed = 0;
    for (auto kept = sessions.begin(); kept != sessions.end();) {
        X509* peer = SSL_SESSION_get0_peer(kept->second);
        // A null certificate on either side matches nothing.
        if (peer && serverCert && X509_cmp(peer, serverCert) == 0) {
            SSL_SESSION_free(kept->second);
            kept = sessions.erase(kept);
            ++removed;
        } else {
            ++kept;
        }
    }
    return removed;
}
