/*
 * Tracks the OCSP revocation status of one certificate, caching statuses by certificate digest.
 * IsRevoked reads a stapled response if the chain has the issuer, then the cache, and without a
 * current status starts a TOcspQuery answered later in answered. Pending queries live in
 * questions, keyed like the cache so one certificate has at most one, and every cache write goes
 * through remember, which refuses older answers.
 */
#include "netpack/ocsp_client.h"

#include "netpack/ocsp_query.h"
#include "netpack/ssl_cert_info.h"

#include <openssl/ocsp.h>
#include <openssl/x509.h>

namespace {

constexpr int queryTimeoutMsecs = 10000;

void release(std::vector<X509*>& certs)
{
    for (X509* cert : certs) {
        X509_free(cert);
    }
    certs.clear();
}

} // namespace

TOcspClient::~TOcspClient()
{
    Reset();
    for (auto& [key, question] : questions) {
        release(question.Chain);
        X509_STORE_free(question.Roots);
    }
}

void TOcspClient::Reset()
{
    ClearChain();
    X509_free(certificate);
    certificate = nullptr;
    stapled.clear();
}

void TOcspClient::ClearChain()
{
    release(chain);
}

// The certificate and each chain member are up-referenced; Reset first drops the ones held before.
void TOcspClient::SetCertificate(X509* cert, const std::vector<X509*>& certs)
{
    Reset();
    X509_up_ref(cert);
    certificate = cert;
    for (X509* member : certs) {
        X509_up_ref(member);
        chain.push_back(member);
    }
}

void TOcspClient::SetStapledResponse(const std::string& der)
{
    stapled = der;
}

X509* TOcspClient::issuerOf(X509* cert) const
{
    for (X509* candidate : chain) {
        if (candidate != cert && X509_check_issued(candidate, cert) == X509_V_OK) {
            return candidate;
        }
    }
    return nullptr;
}

// A status that is no longer current is erased on lookup, so the cache never returns an expired
// answer.
const TOcspStatus* TOcspClient::currentStatus(const std::string& key)
{
    const auto known = knownStatus.find(key);
    if (known == knownStatus.end()) {
        return nullptr;
    }
    if (!OcspStatusCurrent(known->second)) {
        knownStatus.erase(known);
        return nullptr;
    }
    return &known->second;
}

bool TOcspClient::KnownRevoked(X509* cert) const
{
    if (!cert) {
        return false;
    }
    const auto known = knownStatus.find(CertDigest(cert));
    return known != knownStatus.end() && OcspStatusCurrent(known->second) &&
           known->second.Status == V_OCSP_CERTSTATUS_REVOKED;
}

bool TOcspClient::IsRevoked(X509_STORE* store)
{
    if (!certificate) {
        statusText = "OCSP No Certificate to Check";
        return false;
    }
    const std::string key = CertDigest(certificate);
    X509* issuer = issuerOf(certificate);
    // A stapled status is read only when the chain holds the certificate's issuer.
    if (!stapled.empty() && issuer) {
        takeStapledStatus(issuer, store, key);
    }
    const TOcspStatus* known = currentStatus(key);
    // With no current status the result is false until a query answers; a later call then finds
    // the cached answer.
    if (!known) {
        if (stapled.empty()) {
            statusText = "OCSP Status Unknown, No Stapled Response";
        }
        if (issuer) {
            ask(key, issuer, store);
        }
        return false;
    }
    statusText = std::string("OCSP Certificate Status: ") + OCSP_cert_status_str(known->Status);
    return known->Status == V_OCSP_CERTSTATUS_REVOKED;
}

void TOcspClient::takeStapledStatus(X509* issuer, X509_STORE* store, const std::string& key)
{
    const TOcspStatus status = ReadOcspStatus(stapled, certificate, issuer, chain, store);
    if (status.Known && remember(key, certificate, status)) {
        return;
    }
    statusText = "OCSP Stapled " + (status.Known ? "Response Older Than the Status Known" : status.Problem);
    // A stapled response that could not be read is not logged as an error while a current status
    // is known.
    if (!status.Known && currentStatus(key)) {
        return;
    }
    progress(loSslErr, statusText);
}

bool TOcspClient::remember(const std::string& key, X509* cert, const TOcspStatus& status)
{
    const TOcspStatus* kept = currentStatus(key);
    if (kept && !OcspAnswerReplaces(status, *kept)) {
        return false;
    }
    // OnRevoked fires only on a change to revoked, not when a revoked status is refreshed.
    const bool newlyRevoked = status.Status == V_OCSP_CERTSTATUS_REVOKED &&
                              (!kept || kept->Status != V_OCSP_CERTSTATUS_REVOKED);
    knownStatus[key] = status;
    if (newlyRevoked && OnRevoked) {
        OnRevoked(cert);
    }
    return true;
}

void TOcspClient::ask(const std::string& key, X509* issuer, X509_STORE* store)
{
    const std::string url = TOcspQuery::ResponderUrl(certificate);
    const std::string heldKey = TOcspHoldBack::Key(url, key);
    // No query starts without a store or responder URL, while one for the same certificate is
    // pending, or while holdBack holds this responder and certificate back.
    if (!store || url.empty() || questions.count(key) > 0 || holdBack.HeldBack(heldKey)) {
        return;
    }
    auto* query = new TOcspQuery(this);
    if (!query->Start(certificate, issuer, queryTimeoutMsecs)) {
        progress(loSslErr, "OCSP Query Not Possible - " + query->Problem());
        holdBack.Failed(heldKey);
        delete query;
        return;
    }
    query->OnDone = [this, key](TOcspQuery* answer) { answered(key, answer); };
    // The question takes its own references to chain and store, so the reply can be verified even
    // after the certificate was reset.
    TQuestion& question = questions[key];
    for (X509* member : chain) {
        X509_up_ref(member);
        question.Chain.push_back(member);
    }
    X509_STORE_up_ref(store);
    question.Roots = store;
}

void TOcspClient::answered(const std::string& key, TOcspQuery* answer)
{
    // The question is copied before it is erased; its references are released at the end.
    TQuestion question = questions[key];
    questions.erase(key);
    // deleteLater rather than delete, because the call comes through the query's OnDone and the
    // query is still read below.
    answer->deleteLater();
    const std::string heldKey = TOcspHoldBack::Key(answer->Url(), key);
    const std::string from = "OCSP Answer from " + answer->Url();
    if (answer->Response().empty()) {
        progress(loSslErr, "OCSP Query to " + answer->Url() + " Failed - " + answer->Problem());
        holdBack.Failed(heldKey);
    } else {
        const TOcspStatus status = ReadOcspStatus(answer->Response(), answer->Cert(), answer->Issuer(),
                                                  question.Chain, question.Roots);
        if (!status.Known) {
            progress(loSslErr, from + " Not Taken - " + status.Problem);
            holdBack.Failed(heldKey);
        } else if (!remember(key, answer->Cert(), status)) {
            progress(loSslErr, from + " Not Taken - Response Older Than the Status Known");
            holdBack.Failed(heldKey);
        } else {
            progress(loSslInfo, from + ": " + OCSP_cert_status_str(status.Status));
            holdBack.Answered(heldKey);
        }
    }
    release(question.Chain);
    X509_STORE_free(question.Roots);
}

void TOcspClient::progress(TLogOption option, const std::string& line)
{
    if (OnProgress) {
        OnProgress(this, option, line);
    }
}
