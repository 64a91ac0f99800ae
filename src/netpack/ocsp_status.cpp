#include "netpack/ocsp_status.h"

#include "netpack/ssl_errors.h"

#include <openssl/err.h>
#include <openssl/ocsp.h>

namespace {

// Clocks of the responder and of this machine may differ by this much.
constexpr long clockSkewSecs = 300;

std::int64_t secsUntil(const ASN1_GENERALIZEDTIME* time)
{
    int days = 0;
    int secs = 0;
    if (!time || ASN1_TIME_diff(&days, &secs, nullptr, time) != 1) {
        return -1;
    }
    return std::int64_t{days} * 86400 + secs;
}

TOcspStatus readBasic(OCSP_BASICRESP* basic, X509* cert, X509* issuer, const std::vector<X509*>& chain,
                      X509_STORE* roots)
{
    TOcspStatus result;
    STACK_OF(X509)* helpers = sk_X509_new_null();
    for (X509* member : chain) {
        sk_X509_push(helpers, member);
    }
    OCSP_CERTID* id = OCSP_cert_to_id(nullptr, cert, issuer);
    int reason = 0;
    ASN1_GENERALIZEDTIME* revoked = nullptr;
    ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
    ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
    if (!roots || OCSP_basic_verify(basic, helpers, roots, 0) != 1) {
        result.Problem = "Response Not Verified - " + SslErrorText();
    } else if (!id || OCSP_resp_find_status(basic, id, &result.Status, &reason, &revoked, &thisUpdate,
                                            &nextUpdate) != 1) {
        result.Problem = "Response Without This Certificate";
    } else if (OCSP_check_validity(thisUpdate, nextUpdate, clockSkewSecs, -1) != 1) {
        result.Problem = "Response Out of Date";
    } else {
        result.Known = true;
        result.SecsToNextUpdate = nextUpdate ? secsUntil(nextUpdate) : -1;
    }
    if (!result.Known) {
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
    ERR_clear_error();
    return result;
}
