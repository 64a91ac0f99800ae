#include "netpack/ocsp_client.h"

#include "netpack/ocsp_query.h"
#include "netpack/ocsp_status.h"
#include "netpack/ssl_cert_info.h"

#include <openssl/ocsp.h>
#include <openssl/x509.h>

namespace {

constexpr int queryTimeoutMsecs = 10000;
// A status from a response that names no next update is kept this long.
constexpr std::int64_t keepWithoutNextUpdateSecs = 3600;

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

bool TOcspClient::IsRevoked(X509_STORE* store)
{
    if (!certificate) {
        statusText = "OCSP No Certificate to Check";
        return false;
    }
    const std::string key = CertDigest(certificate);
    X509* issuer = issuerOf(certificate);
    if (!stapled.empty() && issuer) {
        takeStapledStatus(issuer, store, key);
    }
    auto known = knownStatus.find(key);
    if (known != knownStatus.end() && TriggerReached(known->second.Until)) {
        knownStatus.erase(known);
        known = knownStatus.end();
    }
    if (known == knownStatus.end()) {
        if (stapled.empty()) {
            statusText = "OCSP Status Unknown, No Stapled Response";
        }
        if (issuer) {
            ask(key, issuer, store);
        }
        return false;
    }
    statusText = std::string("OCSP Certificate Status: ") + OCSP_cert_status_str(known->second.Status);
    return known->second.Status == V_OCSP_CERTSTATUS_REVOKED;
}

void TOcspClient::takeStapledStatus(X509* issuer, X509_STORE* store, const std::string& key)
{
    const TOcspStatus status = ReadOcspStatus(stapled, certificate, issuer, chain, store);
    if (status.Known) {
        remember(key, status.Status, status.SecsToNextUpdate);
        return;
    }
    statusText = "OCSP Stapled " + status.Problem;
    if (knownStatus.count(key) == 0) {
        progress(loSslErr, statusText);
    }
}

void TOcspClient::remember(const std::string& key, int status, std::int64_t secsToNextUpdate)
{
    const std::int64_t keep = secsToNextUpdate < 0 ? keepWithoutNextUpdateSecs : secsToNextUpdate;
    knownStatus[key] = {status, TriggerNowPlusSecs(keep)};
}

void TOcspClient::ask(const std::string& key, X509* issuer, X509_STORE* store)
{
    if (!store || questions.count(key) > 0 || TOcspQuery::ResponderUrl(certificate).empty()) {
        return;
    }
    auto* query = new TOcspQuery(this);
    if (!query->Start(certificate, issuer, queryTimeoutMsecs)) {
        progress(loSslErr, "OCSP Query Not Possible - " + query->Problem());
        delete query;
        return;
    }
    query->OnDone = [this, key](TOcspQuery* answer) { answered(key, answer); };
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
    TQuestion question = questions[key];
    questions.erase(key);
    answer->deleteLater();
    if (answer->Response().empty()) {
        progress(loSslErr, "OCSP Query to " + answer->Url() + " Failed - " + answer->Problem());
    } else {
        const TOcspStatus status = ReadOcspStatus(answer->Response(), answer->Cert(), answer->Issuer(),
                                                  question.Chain, question.Roots);
        if (status.Known) {
            remember(key, status.Status, status.SecsToNextUpdate);
            progress(loSslInfo,
                     "OCSP Answer from " + answer->Url() + ": " + OCSP_cert_status_str(status.Status));
        } else {
            progress(loSslErr, "OCSP Answer from " + answer->Url() + " Not Taken - " + status.Problem);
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
