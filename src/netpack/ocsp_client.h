#pragma once

#include "netpack/net_logger.h"

#include <QObject>
#include <functional>
#include <map>
#include <openssl/types.h>
#include <string>
#include <vector>

// Tells whether a server's certificate is revoked from the OCSP response the server stapled to its
// handshake, or from the status an earlier response gave for the same certificate. It never waits for
// the network: without either, the status is unknown and the certificate counts as not revoked.
class TOcspClient : public QObject
{
    Q_OBJECT

public:
    using TProgressEvent = std::function<void(QObject* sender, TLogOption option, const std::string& line)>;

    explicit TOcspClient(QObject* owner = nullptr) : QObject(owner) {}
    ~TOcspClient() override;

    // Forgets the certificate, its chain and the stapled response.
    void Reset();
    void SetCertificate(X509* cert, const std::vector<X509*>& chain);
    void SetStapledResponse(const std::string& der);
    // The store holds the roots that may sign a response.
    bool IsRevoked(X509_STORE* store);
    const std::string& StatusText() const { return statusText; }
    void ClearChain();

    TProgressEvent OnProgress;

private:
    void takeStapledStatus(X509* issuer, X509_STORE* store, const std::string& key);
    X509* issuerOf(X509* cert) const;

    X509* certificate = nullptr;
    std::vector<X509*> chain;
    std::string stapled;
    std::string statusText;
    // Certificate statuses by SHA-1 digest, from responses that verified.
    std::map<std::string, int> knownStatus;
};
