#include "netpack/ssl_session_cache.h"

#include <openssl/ssl.h>

TSslSessionCache::~TSslSessionCache()
{
    for (const auto& [key, session] : sessions) {
        SSL_SESSION_free(session);
    }
}

SSL_SESSION* TSslSessionCache::GetSession(const std::string& key, bool& freeSession) const
{
    const auto found = sessions.find(key);
    if (found == sessions.end()) {
        freeSession = false;
        return nullptr;
    }
    SSL_SESSION_up_ref(found->second);
    freeSession = true;
    return found->second;
}

void TSslSessionCache::CacheSession(const std::string& key, SSL_SESSION* session, bool& incRefCount)
{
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
