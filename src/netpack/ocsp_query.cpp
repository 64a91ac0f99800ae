/*
 * Asks one OCSP responder about one certificate: prepare reads the responder URL and builds the
 * DER request inside an HTTP POST, Start arms the timeout and resolves the host, connectTo sends
 * the request, and takeBytes feeds each arrival to ReadHttpResponse. Every path ends in finish,
 * which runs once, drops the socket and raises OnDone; the timer, a failed lookup, a socket error
 * or a complete reading can each reach it first, and later ones find finished set and return.
 */
#include "netpack/ocsp_query.h"

#include "netpack/dns_lookup.h"
#include "netpack/net_address.h"
#include "netpack/ocsp_http.h"
#include "netpack/socket_errors.h"

#include <QTcpSocket>
#include <QTimer>
#include <openssl/err.h>
#include <openssl/http.h>
#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

TOcspQuery::~TOcspQuery()
{
    // prepare takes a reference to both certificates before anything can fail, so these frees
    // balance it; a query never started holds null, which X509_free ignores.
    X509_free(cert);
    X509_free(issuer);
}

std::string TOcspQuery::ResponderUrl(X509* cert)
{
    // The stack is a copy the caller frees; a certificate naming no responder gives null, whose
    // count is -1, so the URL comes out empty.
    STACK_OF(OPENSSL_STRING)* urls = X509_get1_ocsp(cert);
    const std::string first = sk_OPENSSL_STRING_num(urls) > 0 ? sk_OPENSSL_STRING_value(urls, 0) : "";
    X509_email_free(urls);
    return first;
}

bool TOcspQuery::Start(X509* asked, X509* signer, int timeoutMsecs)
{
    if (!prepare(asked, signer)) {
        ERR_clear_error();
        return false;
    }
    // The timer belongs to this object, so it never fires after deletion; if the answer came
    // first, finish ignores it.
    QTimer::singleShot(timeoutMsecs, this, [this, timeoutMsecs] {
        finish("Responder Did Not Answer Within " + std::to_string(timeoutMsecs) + " ms");
    });
    if (IsIpAddress(host)) {
        connectTo(host);
        return true;
    }
    // A lookup error and an empty address list both end the query; only the first address is
    // tried.
    LookupHostAddresses(host, this, [this](const std::vector<std::string>& addresses, std::uint16_t error) {
        if (error != 0 || addresses.empty()) {
            finish("Can Not Look up " + host + " - " +
                   SocketErrorText(error != 0 ? int{error} : int{sockErrHostNotFound}));
        } else {
            connectTo(addresses.front());
        }
    });
    return true;
}

bool TOcspQuery::prepare(X509* asked, X509* signer)
{
    X509_up_ref(asked);
    X509_up_ref(signer);
    cert = asked;
    issuer = signer;
    url = ResponderUrl(cert);
    if (url.empty()) {
        problem = "No OCSP Responder Named in the Certificate";
        return false;
    }
    int secure = 0;
    char* hostPart = nullptr;
    char* pathPart = nullptr;
    char* queryPart = nullptr;
    int portNumber = 0;
    const bool parsed = OSSL_HTTP_parse_url(url.c_str(), &secure, nullptr, &hostPart, nullptr, &portNumber,
                                            &pathPart, &queryPart, nullptr) == 1;
    host = parsed ? hostPart : "";
    port = portNumber;
    const std::string query = queryPart ? queryPart : "";
    const std::string path = parsed ? std::string(pathPart) + (query.empty() ? "" : "?" + query) : "";
    OPENSSL_free(hostPart);
    OPENSSL_free(pathPart);
    OPENSSL_free(queryPart);
    // Only plain http is spoken, so an https responder is refused here.
    if (!parsed || secure) {
        problem =
            (parsed ? "OCSP Responder Not Reached over HTTP: " : "OCSP Responder URL Not Readable: ") + url;
        return false;
    }
    OCSP_REQUEST* question = OCSP_REQUEST_new();
    OCSP_CERTID* id = OCSP_cert_to_id(nullptr, cert, issuer);
    // In this branch the id was never handed to the request, so each is freed apart.
    if (!question || !id || !OCSP_request_add0_id(question, id)) {
        OCSP_CERTID_free(id);
        OCSP_REQUEST_free(question);
        problem = "OCSP Request Not Made";
        return false;
    }
    unsigned char* der = nullptr;
    const int length = i2d_OCSP_REQUEST(question, &der);
    OCSP_REQUEST_free(question);
    if (length <= 0) {
        problem = "OCSP Request Not Made";
        return false;
    }
    request = OcspHttpRequest(host, port, path, std::string(reinterpret_cast<const char*>(der), length));
    OPENSSL_free(der);
    return true;
}

void TOcspQuery::connectTo(const std::string& address)
{
    if (finished) {
        return;
    }
    socket = new QTcpSocket(this);
    connect(socket, &QTcpSocket::connected, this,
            [this] { socket->write(request.data(), qint64(request.size())); });
    connect(socket, &QTcpSocket::readyRead, this, [this] { takeBytes(false); });
    connect(socket, &QTcpSocket::disconnected, this, [this] { takeBytes(true); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A remote close is left to the disconnected signal, which reads the last bytes with ended
        // set, as a body without Content-Length ends only there.
        if (error != QAbstractSocket::RemoteHostClosedError) {
            finish("Connection Failed - " + SocketErrorText(SocketErrorFromQt(error)));
        }
    });
    socket->connectToHost(QHostAddress(QString::fromStdString(address)), static_cast<quint16>(port));
}

void TOcspQuery::takeBytes(bool ended)
{
    if (finished) {
        return;
    }
    const QByteArray bytes = socket->readAll();
    received.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::string body;
    std::string why;
    switch (ReadHttpResponse(received, ended, body, why)) {
    case THttpReading::Incomplete:
        return;
    case THttpReading::Done:
        response = body;
        finish("");
        return;
    case THttpReading::Failed:
        finish(why);
        return;
    }
}

void TOcspQuery::finish(const std::string& why)
{
    if (finished) {
        return;
    }
    finished = true;
    problem = why;
    if (socket) {
        // Disconnecting first keeps abort from raising signals back into this query; deleteLater
        // is needed because finish may run inside one of the socket's own signals.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        socket = nullptr;
    }
    if (OnDone) {
        // Raised last, once all state is final, since the handler may release this query.
        OnDone(this);
    }
}
