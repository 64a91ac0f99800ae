#pragma once

#include <cstdint>
#include <openssl/types.h>
#include <string>
#include <vector>

// What an OCSP response says about one certificate.
struct TOcspStatus
{
    // The response is readable, signed by the issuer or a responder it names, current, and speaks of the
    // certificate.
    bool Known = false;
    // V_OCSP_CERTSTATUS_GOOD, _REVOKED or _UNKNOWN, once known.
    int Status = -1;
    // Seconds from now to the response's next update; -1 when it names none.
    std::int64_t SecsToNextUpdate = -1;
    // Why the status is not known: "Response Not Readable", "Response Not Verified - ...", ...
    std::string Problem;
};

// Reads a DER response about the certificate issued by issuer. The chain helps to find the signer, whose
// own chain must lead to one of the roots.
TOcspStatus ReadOcspStatus(const std::string& der, X509* cert, X509* issuer, const std::vector<X509*>& chain,
                           X509_STORE* roots);
