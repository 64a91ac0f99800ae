#pragma once

#include "helpers/date_time_format.h"

#include <openssl/types.h>
#include <string>
#include <vector>

// What the program tells about a certificate.

// The SHA-1 fingerprint as 40 upper-case hexadecimal digits.
std::string CertDigest(X509* cert);
std::vector<std::string> CertCommonNames(X509* cert);
std::vector<std::string> CertAltDnsNames(X509* cert);
// One line: subject, issuer and the end of validity.
std::string CertSummary(X509* cert);
// The end of validity as days since 30 December 1899.
TDateTime CertExpiry(X509* cert);
bool CertSelfSigned(X509* cert);
// The library's text for a verify result.
std::string VerifyResultText(long result);
