#pragma once

#include "netpack/net_logger.h"
#include "netpack/ocsp_hold_back.h"
#include "netpack/ocsp_status.h"

#include <QObject>
#include <functional>
#include <map>
#include <openssl/types.h>
#include <string>
#include <vector>

class TOcspQuery;

// Tells whether a server's certificate is revoked from the OCSP response the server stapled to its
// handshake, or from the status an earlier response gave for the same certificate, kept until that
// response runs out. It never waits for the network: without either, the status is unknown, the
// certificate counts as not revoked, and the responder the certificate names is asked in the background,
// so that a later check knows the answer. A kept status gives way only to a newer answer, so an old
// "good" cannot undo a known revocation.
class TOcspClient : public QObject
{
    Q_OBJECT

public:
    using TProgressEvent = std::function<void(QObject* sender, TLogOption option, const std::string& line)>;
    using TRevokedEvent = std::function<void(X509* cert)>;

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
    // Whether a kept status says the certificate is revoked.
    bool KnownRevoked(X509* cert) const;

    TProgressEvent OnProgress;
    // Raised when an answer first tells that a certificate is revoked, so that what was trusted on it can go.
    TRevokedEvent OnRevoked;

private:
    // A question under way: references of its own to what its answer is checked against.
    struct TQuestion
    {
        std::vector<X509*> Chain;
        X509_STORE* Roots = nullptr;
    };

    void takeStapledStatus(X509* issuer, X509_STORE* store, const std::string& key);
    // False when the status kept is newer.
    bool remember(const std::string& key, X509* cert, const TOcspStatus& status);
    const TOcspStatus* currentStatus(const std::string& key);
    void ask(const std::string& key, X509* issuer, X509_STORE* store);
    void answered(const std::string& key, TOcspQuery* answer);
    void progress(TLogOption option, const std::string& line);
    X509* issuerOf(X509* cert) const;

    X509* certificate = nullptr;
    std::vector<X509*> chain;
    std::string stapled;
    std::string statusText;
    // Certificate statuses by SHA-1 digest, from responses that verified.
    std::map<std::string, TOcspStatus> knownStatus;
    std::map<std::string, TQuestion> questions;
    TOcspHoldBack holdBack;
};
