/*
 * Turns an OpenSSL certificate into the plain values the program shows: a SHA-1 fingerprint in
 * hex, the subject's common names, its DNS alternative names, its end of validity as a local
 * date-time, a one-line summary and whether it signs itself. No function frees the certificate it
 * is given, and each returns values copied out of it. The summary is built from nameText and
 * CertExpiry.
 */
#include "netpack/ssl_cert_info.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

std::string nameText(const X509_NAME* name)
{
    BIO* out = BIO_new(BIO_s_mem());
    // XN_FLAG_ONELINE prints the whole name on one comma-separated line; clearing
    // ASN1_STRFLGS_ESC_MSB keeps bytes above 0x7F as they are instead of escaping them.
    X509_NAME_print_ex(out, name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    // The memory BIO's bytes carry no terminating NUL, so the reported length bounds the copy.
    const long length = BIO_get_mem_data(out, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(out);
    return text;
}

} // namespace

std::string CertDigest(X509* cert)
{
    // EVP_MAX_MD_SIZE fits any digest; X509_digest stores the real length, 20 bytes for SHA-1, so
    // the loop yields 40 hex digits.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    X509_digest(cert, EVP_sha1(), digest.data(), &length);
    std::string hex;
    for (unsigned index = 0; index < length; ++index) {
        // Two digits and snprintf's terminating NUL; a byte of 10 becomes "0A".
        std::array<char, 3> pair{};
        std::snprintf(pair.data(), pair.size(), "%02X", digest[index]);
        hex += pair.data();
    }
    return hex;
}

std::vector<std::string> CertCommonNames(X509* cert)
{
    std::vector<std::string> names;
    const X509_NAME* subject = X509_get_subject_name(cert);
    // The search starts at -1 to find the first commonName and then continues after each hit until
    // -1 comes back, so a subject with no CN gives an empty list and one with several gives them
    // in order.
    for (int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); index >= 0;
         index = X509_NAME_get_index_by_NID(subject, NID_commonName, index)) {
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
        // The ASN.1 length, not a terminator, bounds the copy.
        names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                           static_cast<std::size_t>(ASN1_STRING_length(value)));
    }
    return names;
}

std::vector<std::string> CertAltDnsNames(X509* cert)
{
    std::vector<std::string> names;
    // The decoded extension is a fresh object, freed below; when it is absent the pointer is null,
    // sk_GENERAL_NAME_num gives -1 and the loop does nothing.
    auto* general = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    for (int index = 0; index < sk_GENERAL_NAME_num(general); ++index) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(general, index);
        // Only DNS entries are kept; IP, e-mail and other alternative names are skipped.
        if (name->type == GEN_DNS) {
            names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                               static_cast<std::size_t>(ASN1_STRING_length(name->d.dNSName)));
        }
    }
    GENERAL_NAMES_free(general);
    return names;
}

TDateTime CertExpiry(X509* cert)
{
    std::tm utc{};
    // A notAfter the library cannot parse gives 0 rather than an error.
    if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &utc) != 1) {
        return 0;
    }
    // Certificates speak UTC; the program shows local dates.
    const std::time_t moment = timegm(&utc);
    std::tm end{};
    localtime_r(&moment, &end);
    // tm counts years from 1900 and months from 0, hence the offsets.
    return EncodeDateTime(end.tm_year + 1900, end.tm_mon + 1, end.tm_mday, end.tm_hour, end.tm_min, end.tm_sec);
}

std::string CertSummary(X509* cert)
{
    // Only the day of the expiry is shown; its time of day is dropped here.
    return "Subject: " + nameText(X509_get_subject_name(cert)) + ", Issuer: " +
           nameText(X509_get_issuer_name(cert)) + ", Expires: " + FormatDateTime("yyyy-mm-dd", CertExpiry(cert));
}

bool CertSelfSigned(X509* cert)
{
    // With 0 the library compares subject, issuer and key identifiers without checking the
    // signature; any result but 1 counts as not self-signed.
    return X509_self_signed(cert, 0) == 1;
}

std::string VerifyResultText(long result)
{
    return X509_verify_cert_error_string(result);
}
