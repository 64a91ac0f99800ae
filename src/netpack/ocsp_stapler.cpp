/*
 * Keeps one OCSP response for a server context's certificate and gives each handshake a copy
 * through the status callback. Start finds the issuer, builds a store trusting it alone, hooks the
 * callback and asks; staple runs per handshake, asking again without waiting once askTrg is
 * reached; answered checks each reply, keeps it only if it replaces the kept one, and sets the
 * drop and ask triggers. At most one query runs, and failures push askTrg out through the
 * hold-back.
 */
#include "netpack/ocsp_stapler.h"

#include "netpack/ocsp_clock.h"
#include "netpack/ocsp_query.h"
#include "netpack/ssl_cert_info.h"

#include <algorithm>
#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/ssl.h>
#include <utility>
#include <vector>

namespace {

constexpr int queryTimeoutMsecs = 10000;
constexpr std::int64_t keepMarginSecs = 300;

std::int64_t keepingSecs(std::int64_t secsLeft)
{
    // With 3600 seconds left, 3300 are kept and asking comes after 1650; with 400 left, under 600,
    // only 200 are kept.
    return secsLeft >= 2 * keepMarginSecs ? secsLeft - keepMarginSecs : secsLeft / 2;
}

std::vector<X509*> chainOf(SSL_CTX* ctx)
{
    STACK_OF(X509)* chain = nullptr;
    SSL_CTX_get0_chain_certs(ctx, &chain);
    std::vector<X509*> certs;
    for (int index = 0; index < sk_X509_num(chain); ++index) {
        certs.push_back(sk_X509_value(chain, index));
    }
    return certs;
}

// The certificate's issuer from the context's chain or its trusted roots, with a reference of its own.
X509* issuerOf(SSL_CTX* ctx, X509* cert)
{
    // The context's chain is tried first; the store lookup below covers issuers found only among
    // its trusted roots.
    for (X509* candidate : chainOf(ctx)) {
        if (X509_check_issued(candidate, cert) == X509_V_OK) {
            X509_up_ref(candidate);
            return candidate;
        }
    }
    STACK_OF(X509)* chain = nullptr;
    SSL_CTX_get0_chain_certs(ctx, &chain);
    X509_STORE_CTX* lookup = X509_STORE_CTX_new();
    X509* found = nullptr;
    // found stays null when init fails or no issuer is found; a found issuer comes with a
    // reference the caller frees.
    if (lookup && X509_STORE_CTX_init(lookup, SSL_CTX_get_cert_store(ctx), cert, chain) == 1 &&
        X509_STORE_CTX_get1_issuer(&found, lookup, cert) != 1) {
        found = nullptr;
    }
    X509_STORE_CTX_free(lookup);
    ERR_clear_error();
    return found;
}

// A store in which the issuer is a trust anchor of its own, though it may be an intermediate.
X509_STORE* storeTrusting(X509* issuer)
{
    X509_STORE* store = X509_STORE_new();
    // Partial chains let verification end at the issuer even when it is an intermediate with no
    // root in the store.
    if (store && (X509_STORE_add_cert(store, issuer) != 1 ||
                  X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN) != 1)) {
        X509_STORE_free(store);
        store = nullptr;
    }
    ERR_clear_error();
    return store;
}

} // namespace

TOcspStapler::TOcspStapler(SSL_CTX* context, std::string hostName, TNetLogger* netLogger, QObject* logSender)
    : ctx(context), name(std::move(hostName)), logger(netLogger), sender(logSender)
{
    SSL_CTX_up_ref(ctx);
}

TOcspStapler::~TOcspStapler()
{
    // Unhooking first keeps handshakes on the context, which other references may keep alive, from
    // calling into this freed object.
    SSL_CTX_set_tlsext_status_cb(ctx, nullptr);
    SSL_CTX_set_tlsext_status_arg(ctx, nullptr);
    X509_STORE_free(issuerStore);
    X509_free(issuer);
    SSL_CTX_free(ctx);
}

void TOcspStapler::Start()
{
    X509* cert = SSL_CTX_get0_certificate(ctx);
    const std::string url = cert ? TOcspQuery::ResponderUrl(cert) : std::string();
    if (url.empty()) {
        log(loSslErr, name + " OCSP Stapling Not Possible - No OCSP Responder Named in the Certificate");
        return;
    }
    issuer = issuerOf(ctx, cert);
    issuerStore = issuer ? storeTrusting(issuer) : nullptr;
    if (!issuerStore) {
        log(loSslErr, name + " OCSP Stapling Not Possible - Issuer of the Certificate Not Found");
        return;
    }
    holdBackKey = TOcspHoldBack::Key(url, CertDigest(cert));
    SSL_CTX_set_tlsext_status_cb(ctx, &TOcspStapler::statusCallback);
    SSL_CTX_set_tlsext_status_arg(ctx, this);
    ask();
}

int TOcspStapler::statusCallback(SSL* ssl, void* stapler)
{
    return static_cast<TOcspStapler*>(stapler)->staple(ssl);
}

int TOcspStapler::staple(SSL* ssl)
{
    // The answer to this question can only serve later handshakes, since this one is not held for
    // it.
    if (TriggerReached(askTrg)) {
        ask();
    }
    // No staple without a response, past the drop trigger, or once the OCSP clock passes the kept
    // ValidUntil; the handshake goes on without one.
    if (response.empty() || TriggerReached(dropTrg) || !OcspStatusCurrent(kept)) {
        return SSL_TLSEXT_ERR_NOACK;
    }
    // The library takes the copy over and frees it with the connection.
    auto* copy = static_cast<unsigned char*>(OPENSSL_memdup(response.data(), response.size()));
    if (!copy || SSL_set_tlsext_status_ocsp_resp(ssl, copy, static_cast<long>(response.size())) != 1) {
        OPENSSL_free(copy);
        return SSL_TLSEXT_ERR_NOACK;
    }
    return SSL_TLSEXT_ERR_OK;
}

void TOcspStapler::ask()
{
    if (query) {
        return;
    }
    // Disabled while the query runs, so only its answer sets the next time to ask.
    askTrg = TriggerDisabled;
    query = new TOcspQuery(this);
    query->OnDone = [this](TOcspQuery* answer) { answered(answer); };
    // Start fails at once for a missing or https responder and then never raises OnDone, so the
    // query is deleted here.
    if (!query->Start(SSL_CTX_get0_certificate(ctx), issuer, queryTimeoutMsecs)) {
        log(loSslErr, name + " OCSP Stapling Not Possible - " + query->Problem());
        delete query;
        query = nullptr;
    }
}

std::string TOcspStapler::refusal(const TOcspStatus& status) const
{
    if (!status.Known) {
        return status.Problem;
    }
    return OcspAnswerReplaces(status, kept) ? std::string() : "Response Older Than the One Kept";
}

void TOcspStapler::answered(TOcspQuery* answer)
{
    // Cleared first so a later ask can start a new query; deleteLater because this runs inside the
    // query's finish.
    query = nullptr;
    answer->deleteLater();
    if (answer->Response().empty()) {
        askTrg = holdBack.Failed(holdBackKey);
        log(loSslErr, name + " OCSP Query to " + answer->Url() + " Failed - " + answer->Problem());
        return;
    }
    std::vector<X509*> chain = chainOf(ctx);
    chain.push_back(issuer);
    const TOcspStatus status = ReadOcspStatus(answer->Response(), answer->Cert(), issuer, chain, issuerStore);
    if (const std::string why = refusal(status); !why.empty()) {
        // A verified answer that does not replace the kept one counts as a failure for the
        // hold-back too.
        askTrg = holdBack.Failed(holdBackKey);
        log(loSslErr, name + " OCSP Answer from " + answer->Url() + " Not Taken - " + why);
        return;
    }
    holdBack.Answered(holdBackKey);
    response = answer->Response();
    kept = status;
    // Time left is clamped at zero, so a response already out keeps nothing and is asked for again
    // at once.
    const std::int64_t keep = keepingSecs(std::max<std::int64_t>(status.ValidUntil - OcspTimeNow(), 0));
    dropTrg = TriggerNowPlusSecs(keep);
    askTrg = TriggerNowPlusSecs(keep / 2);
    log(loSslInfo, name + " OCSP Answer from " + answer->Url() + ": " + OCSP_cert_status_str(status.Status));
}

void TOcspStapler::log(TLogOption option, const std::string& line) const
{
    if (logger) {
        logger->DoLogMsg(sender, option, line);
    }
}
