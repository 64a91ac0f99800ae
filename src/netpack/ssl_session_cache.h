#pragma once

#include "netpack/ssl_types.h"

#include <QObject>
#include <cstdint>
#include <map>
#include <openssl/types.h>
#include <string>

// A kept session is offered until its server's certificate ends, and for no longer than this after the
// full handshake that began it, however often it was resumed since: a TLS 1.3 resumption brings a new
// session that goes on from the one it resumed. After that a full handshake verifies the server again.
inline constexpr std::int64_t SslSessionLifetimeSecs = 24 * 60 * 60;

// Client TLS sessions kept under a text key, for the next connection to the same server to resume.
// Components of one thread may share one cache.
class TSslSessionCache : public QObject
{
    Q_OBJECT

public:
    explicit TSslSessionCache(QObject* owner = nullptr) : QObject(owner) {}
    ~TSslSessionCache() override;

    // The session kept under the key, with a reference of its own that the caller frees (freeSession
    // is set); nullptr when none is kept, or when the one kept may no longer be offered (it is dropped).
    SSL_SESSION* GetSession(const std::string& key, bool& freeSession);
    // Keeps the session under the key in place of an earlier one, taking over the caller's reference
    // (incRefCount is set). A session not made from a resumed one counts its lifetime from now.
    void CacheSession(const std::string& key, SSL_SESSION* session, bool& incRefCount);
    // False when nothing was kept under the key.
    bool RemoveSession(const std::string& key);
    // Removes every session made with a server that presented this certificate; gives how many.
    int RemoveSessionsOf(X509* serverCert);
    int Count() const { return static_cast<int>(sessions.size()); }

private:
    std::map<std::string, SSL_SESSION*> sessions;
};
