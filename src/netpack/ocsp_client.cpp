#include "netpack/ocsp_client.h"

#include "netpack/ssl_cert_info.h"
#include "netpack/ssl_errors.h"

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>

TOcspClient::~TOcspClient()
{
    Reset();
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
    for (X509* cert : chain) {
        X509_free(cert);
    }
    chain.clear();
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
    const auto known = knownStatus.find(key);
    if (known == knownStatus.end()) {
        if (stapled.empty()) {
            statusText = "OCSP Status Unknown, No Stapled Response";
        }
        return false;
    }
    statusText = std::string("OCSP Certificate Status: ") + OCSP_cert_status_str(known->second);
    return known->second == V_OCSP_CERTSTATUS_REVOKED;
}

void TOcspClient::takeStapledStatus(X509* issuer, X509_STORE* store, const std::string& key)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(stapled.data());
    OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &bytes, static_cast<long>(stapled.size()));
    OCSP_BASICRESP* basic = response ? OCSP_response_get1_basic(response) : nullptr;
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    for (X509* cert : chain) {
        sk_X509_push(untrusted, cert);
    }
    OCSP_CERTID* id = OCSP_cert_to_id(nullptr, certificate, issuer);
    int status = -1;
    int reason = 0;
    ASN1_GENERALIZEDTIME* revoked = nullptr;
    ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
    ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
    if (!basic) {
        statusText = "OCSP Stapled Response Not Readable";
    } else if (OCSP_basic_verify(basic, untrusted, store, 0) != 1) {
        statusText = "OCSP Stapled Response Not Verified - " + SslErrorText();
    } else if (!id || OCSP_resp_find_status(basic, id, &status, &reason, &revoked, &thisUpdate, &nextUpdate) != 1) {
        statusText = "OCSP Stapled Response Without This Certificate";
    } else if (OCSP_check_validity(thisUpdate, nextUpdate, 300, -1) != 1) {
        statusText = "OCSP Stapled Response Out of Date";
    } else {
        knownStatus[key] = status;
    }
    ERR_clear_error();
    if (!knownStatus.count(key) && OnProgress) {
        OnProgress(this, loSslErr, statusText);
    }
    OCSP_CERTID_free(id);
    sk_X509_free(untrusted);
    OCSP_BASICRESP_free(basic);
    OCSP_RESPONSE_free(response);
}
