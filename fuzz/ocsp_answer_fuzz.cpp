// A responder's answer read as the OCSP client and the server's stapling read it: the HTTP response taken
// in the pieces it arrives in, then its DER body checked as an answer about two certificates of one CA.
// The first input byte is the piece size, the second how many hours after the seeds' making the clock
// stands. The seeds are answers of "openssl ocsp" about the certificates in ocsp_answer_certs.h:
//   openssl ocsp -issuer ca.pem -cert leaf.pem -reqout leaf.req -no_nonce
//   openssl ocsp -index index.txt -CA ca.pem -rsigner ca.pem -rkey ca.key -reqin leaf.req -respout good.der
// (with "-ndays 1" for a next update), framed as HTTP answers.
#include "fuzz_input.h"
#include "netpack/ocsp_clock.h"
#include "netpack/ocsp_http.h"
#include "netpack/ocsp_status.h"
#include "ocsp_answer_certs.h"

#include <algorithm>
#include <openssl/ocsp.h>
#include <openssl/pem.h>

namespace {

// A minute after the seeds were made (14 Dec 2026 01:33 UTC).
constexpr std::int64_t seedsMadeAt = 1797212048;
constexpr std::int64_t secsPerHour = 3600;
constexpr std::size_t longestBody = 100 * 1024;

X509* readPem(const char* pem)
{
    BIO* text = BIO_new_mem_buf(pem, -1);
    X509* cert = PEM_read_bio_X509(text, nullptr, nullptr, nullptr);
    BIO_free(text);
    return cert;
}

struct TFuzzCerts
{
    TFuzzCerts() : ca(readPem(FuzzOcspCaPem)), leaf(readPem(FuzzOcspLeafPem)), other(readPem(FuzzOcspOtherPem))
    {
        X509_STORE_add_cert(roots, ca);
    }

    X509* ca;
    X509* leaf;
    X509* other;
    X509_STORE* roots = X509_STORE_new();
};

THttpReading readInPieces(const std::string& bytes, std::size_t pieceSize, std::string& body)
{
    std::string received;
    std::string problem;
    std::size_t start = 0;
    do {
        received.append(bytes, start, pieceSize);
        start += pieceSize;
        const THttpReading reading = ReadHttpResponse(received, start >= bytes.size(), body, problem);
        if (reading != THttpReading::Incomplete) {
            FUZZ_CHECK(reading == THttpReading::Done || !problem.empty());
            return reading;
        }
    } while (start < bytes.size());
    return THttpReading::Incomplete;
}

void checkStatus(const TOcspStatus& status, std::int64_t now)
{
    if (!status.Known) {
        FUZZ_CHECK(!status.Problem.empty() && status.Status == -1);
        return;
    }
    FUZZ_CHECK(status.Problem.empty());
    FUZZ_CHECK(status.Status == V_OCSP_CERTSTATUS_GOOD || status.Status == V_OCSP_CERTSTATUS_REVOKED ||
               status.Status == V_OCSP_CERTSTATUS_UNKNOWN);
    FUZZ_CHECK(status.ThisUpdate <= now + OcspClockSkewSecs);
    FUZZ_CHECK(status.ValidUntil > now && status.ValidUntil > status.ThisUpdate);
    FUZZ_CHECK(OcspStatusCurrent(status));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const TFuzzCerts certs;
    TFuzzInput input(data, size);
    const std::size_t pieceSize = std::max<std::size_t>(input.Byte(), 1);
    const std::int64_t now = seedsMadeAt + std::int64_t{input.Byte()} * secsPerHour;
    SetOcspClock([now] { return now; });
    std::string body;
    const THttpReading reading = readInPieces(input.Rest(), pieceSize, body);
    FUZZ_CHECK(reading != THttpReading::Incomplete);
    if (reading == THttpReading::Done) {
        FUZZ_CHECK(body.size() <= longestBody);
        for (X509* cert : {certs.leaf, certs.other}) {
            checkStatus(ReadOcspStatus(body, cert, certs.ca, {certs.ca}, certs.roots), now);
        }
    }
    return 0;
}
