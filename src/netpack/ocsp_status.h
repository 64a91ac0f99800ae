#pragma once

#include <cstdint>
#include <openssl/types.h>
#include <string>
#include <vector>

// Clocks of the responder and of this machine may differ by this much: an answer made this far ahead of
// our clock is still taken. Its next update is held to the second.
inline constexpr std::int64_t OcspClockSkewSecs = 300;
// An answer that names no next update is taken up to this age.
inline constexpr std::int64_t OcspLongestAgeSecs = 86400;

// What an OCSP response says about one certificate.
struct TOcspStatus
{
    // The response is readable, signed by the issuer or a responder it names, fresh, and speaks of the
    // certificate.
    bool Known = false;
    // V_OCSP_CERTSTATUS_GOOD, _REVOKED or _UNKNOWN, once known.
    int Status = -1;
    // When the responder made it, and when it runs out: its next update, or OcspLongestAgeSecs after its
    // making when it names none; seconds since 1970 by OcspTimeNow.
    std::int64_t ThisUpdate = 0;
    std::int64_t ValidUntil = 0;
    // Why the status is not known: "Response Not Readable", "Response Not Verified - ...", ...
    std::string Problem;
};

// Reads a DER response about the certificate issued by issuer. The chain helps to find the signer, whose
// own chain must lead to one of the roots.
TOcspStatus ReadOcspStatus(const std::string& der, X509* cert, X509* issuer, const std::vector<X509*>& chain,
                           X509_STORE* roots);

// A known status that has not run out.
bool OcspStatusCurrent(const TOcspStatus& status);

// Whether a new answer takes the place of the status kept: the kept one has run out, or the answer is newer.
// An answer as old as the kept one replaces it only when it does not undo a revocation.
bool OcspAnswerReplaces(const TOcspStatus& answer, const TOcspStatus& kept);
