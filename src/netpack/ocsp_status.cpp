/*
 * Turns a DER OCSP response into a TOcspStatus: ReadOcspStatus checks the outer status and takes
 * the basic response, readBasic verifies the signature and finds the certificate's entry, and
 * takeDates sets the dates and judges freshness now. Known is set only when every step passes;
 * otherwise Problem names the step that failed and Status is -1.
 */
#include "netpack/ocsp_status.h"

#include "netpack/ocsp_clock.h"
#include "netpack/ssl_errors.h"

#include <ctime>
#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <optional>

namespace {

std::optional<std::int64_t> secsSince1970(const ASN1_GENERALIZEDTIME* time)
{
    std::tm parts{};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1) {
        return std::nullopt;
    }
    // timegm reads the broken-down time as UTC, as ASN.1 times are.
    return static_cast<std::int64_t>(timegm(&parts));
}

// Sets the answer's dates into result, or its problem when it is not fresh now.
void takeDates(const ASN1_GENERALIZEDTIME* thisUpdate, const ASN1_GENERALIZEDTIME* nextUpdate,
               TOcspStatus& result)
{
    const std::optional<std::int64_t> made = secsSince1970(thisUpdate);
    const std::optional<std::int64_t> next = nextUpdate ? secsSince1970(nextUpdate) : made;
    if (!made || !next) {
        result.Problem = "Response Dates Not Readable";
        return;
    }
    const std::int64_t now = OcspTimeNow();
    result.ThisUpdate = *made;
    result.ValidUntil = nextUpdate ? *next : *made + OcspLongestAgeSecs;
    // An answer made at now + 200 is taken and at now + 400 refused; the end gets no skew, so
    // ValidUntil equal to now is already out of date.
    if (result.ThisUpdate > now + OcspClockSkewSecs) {
        result.Problem = "Response Not Yet Valid";
    } else if (result.ValidUntil <= now || result.ValidUntil <= result.ThisUpdate) {
        result.Problem = "Response Out of Date";
    } else {
        result.Known = true;
    }
}

TOcspStatus readBasic(OCSP_BASICRESP* basic, X509* cert, X509* issuer, const std::vector<X509*>& chain,
                      X509_STORE* roots)
{
    TOcspStatus result;
    STACK_OF(X509)* helpers = sk_X509_new_null();
    for (X509* member : chain) {
        // The stack only borrows the chain's certificates; sk_X509_free below frees the stack
        // alone.
        sk_X509_push(helpers, member);
    }
    OCSP_CERTID* id = OCSP_cert_to_id(nullptr, cert, issuer);
    int reason = 0;
    ASN1_GENERALIZEDTIME* revoked = nullptr;
    ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
    ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
    // With no flags, the signer's chain must lead to one of the roots, and the library checks that
    // the signer is the issuer or a responder it authorized.
    if (!roots || OCSP_basic_verify(basic, helpers, roots, 0) != 1) {
        result.Problem = "Response Not Verified - " + SslErrorText();
    } else if (!id || OCSP_resp_find_status(basic, id, &result.Status, &reason, &revoked, &thisUpdate,
                                            &nextUpdate) != 1) {
        result.Problem = "Response Without This Certificate";
    } else {
        takeDates(thisUpdate, nextUpdate, result);
    }
    if (!result.Known) {
        // A stale but verified answer has already set Status, so it is reset to keep it from
        // reading as good or revoked.
        result.Status = -1;
    }
    OCSP_CERTID_free(id);
    sk_X509_free(helpers);
    return result;
}

} // namespace

TOcspStatus ReadOcspStatus(const std::string& der, X509* cert, X509* issuer, const std::vector<X509*>& chain,
                           X509_STORE* roots)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &bytes, static_cast<long>(der.size()));
    TOcspStatus result;
    if (!response) {
        result.Problem = "Response Not Readable";
    } else if (const int status = OCSP_response_status(response); status != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
        result.Problem = std::string("Response Status ") + OCSP_response_status_str(status);
    } else if (OCSP_BASICRESP* basic = OCSP_response_get1_basic(response)) {
        result = readBasic(basic, cert, issuer, chain, roots);
        OCSP_BASICRESP_free(basic);
    } else {
        result.Problem = "Response Not Readable";
    }
    OCSP_RESPONSE_free(response);
    // Errors queued by parsing or verifying are cleared so they are not reported by a later call.
    ERR_clear_error();
    return result;
}

bool OcspStatusCurrent(const TOcspStatus& status)
{
    return status.Known && OcspTimeNow() < status.ValidUntil;
}

bool OcspAnswerReplaces(const TOcspStatus& answer, const TOcspStatus& kept)
{
    if (!OcspStatusCurrent(kept)) {
        return true;
    }
    if (answer.ThisUpdate != kept.ThisUpdate) {
        return answer.ThisUpdate > kept.ThisUpdate;
    }
    // With equal ThisUpdate the answer wins unless it would turn a kept revocation into anything
    // else.
    return kept.Status != V_OCSP_CERTSTATUS_REVOKED || answer.Status == V_OCSP_CERTSTATUS_REVOKED;
}
