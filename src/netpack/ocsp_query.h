#pragma once

#include <QObject>
#include <functional>
#include <openssl/types.h>
#include <string>

class QTcpSocket;

// One question to the OCSP responder that a certificate names in its Authority Information Access: the
// request goes out as an HTTP POST, and the answer, or why there is none, is raised in OnDone from the
// event loop, at the latest when the time allowed has run out. Nothing waits for it.
class TOcspQuery : public QObject
{
    Q_OBJECT

public:
    using TDoneEvent = std::function<void(TOcspQuery* query)>;

    explicit TOcspQuery(QObject* owner = nullptr) : QObject(owner) {}
    ~TOcspQuery() override;

    // The certificate's first OCSP URL, empty when it names none.
    static std::string ResponderUrl(X509* cert);

    // Starts asking about the certificate, which issuer signed; false, with Problem set, when no question
    // can be asked (no responder, or one that is not reached over http).
    bool Start(X509* cert, X509* issuer, int timeoutMsecs);

    const std::string& Url() const { return url; }
    // The certificate asked about and its issuer, held until the query goes.
    X509* Cert() const { return cert; }
    X509* Issuer() const { return issuer; }
    // The DER answer, empty when none came.
    const std::string& Response() const { return response; }
    const std::string& Problem() const { return problem; }

    // The query may be released here with deleteLater.
    TDoneEvent OnDone;

private:
    bool prepare(X509* asked, X509* signer);
    void connectTo(const std::string& address);
    void takeBytes(bool ended);
    void finish(const std::string& why);

    X509* cert = nullptr;
    X509* issuer = nullptr;
    std::string url;
    std::string host;
    int port = 0;
    std::string request;
    QTcpSocket* socket = nullptr;
    std::string received;
    std::string response;
    std::string problem;
    bool finished = false;
};
