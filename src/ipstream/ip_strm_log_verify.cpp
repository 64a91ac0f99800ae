/*
 * Decides, after the handshake, whether a TLS client trusts the server's certificate, and logs the
 * outcome. verifyServerCertificate first accepts a server name and digest trusted earlier, then
 * verifies by the configured method, lets through a chain that fails only on its own self-signed
 * root, checks revocation with the OCSP client when asked, and finally accepts a server whose name
 * is on the acceptable list. The socket's TLS layer supplies the chain, the verify results and any
 * stapled OCSP answer. The acceptable host list is the state kept between handshakes, because an
 * accepted name adds its name-plus-digest key there. A rejection removes the peer's cached
 * session.
 */
#include "ipstream/ip_strm_log.h"
#include "netpack/cert_chain_engine.h"
#include "netpack/ssl_cert_info.h"
#include "netpack/ssl_context.h"
#include "netpack/ssl_layer.h"

#include <algorithm>
#include <memory>
#include <openssl/x509_vfy.h>

namespace {

// Shorter stapled responses cannot be a signed answer.
constexpr std::size_t shortestStapledResponse = 51;

// Joins the names with commas, giving "a, b" for two; no names give an empty string.
std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// The result the verification first reported for the certificate, else its final result.
long firstResultOf(const TSslLayer& tls, X509* cert)
{
    // The certificate is found in the chain by content through X509_cmp, not by pointer. A
    // certificate not in the chain gets the layer's overall result.
    for (const TSslChainCert& entry : tls.VerifyChain()) {
        if (X509_cmp(entry.Cert, cert) == 0) {
            return entry.FirstVerifyResult;
        }
    }
    return tls.VerifyResult();
}

// Owns the store, which is freed when the pointer goes out of scope.
struct TStoreFree
{
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using TStorePtr = std::unique_ptr<X509_STORE, TStoreFree>;

// Builds a store holding only the given root. If X509_STORE_new fails, the pointer is empty and
// the caller falls back to the context's store.
TStorePtr storeOf(X509* root)
{
    TStorePtr store(X509_STORE_new());
    if (store) {
        X509_STORE_add_cert(store.get(), root);
    }
    return store;
}

// A chain that ends in a self-signed root the trusted ones do not hold, with no other failure: it may
// stand in for a trusted chain, while a wrong name or a date out of range still fails it.
bool failsOnlyOnItsSelfSignedRoot(const TSslLayer& tls)
{
    const std::vector<TSslChainCert>& chain = tls.VerifyChain();
    const std::vector<int>& errors = tls.VerifyErrors();
    // The first chain entry, taken as the root, must first have failed as self-signed in chain,
    // and each reported error must be that same one. An empty error list passes the second test.
    return !chain.empty() && chain.front().FirstVerifyResult == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN &&
           std::all_of(errors.begin(), errors.end(),
                       [](int error) { return error == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN; });
}

bool listed(const std::vector<std::string>& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

} // namespace

bool TIpStrmLog::verifyServerCertificate(TSslSocket* socket, int socnr, X509* cert, std::string& resultText)
{
    if (!cert) {
        resultText = "No Server Certificate";
        reportInfo(socnr, " SSL Chain Verification Failed: " + resultText + ", Domain: , Expected: " +
                              socket->SslServerName);
        uncacheSession(socket);
        return false;
    }
    const TSslLayer& tls = *socket->Ssl();
    const std::string trustedKey = socket->SslServerName + CertDigest(cert);
    // A name-plus-digest key added after an earlier acceptance skips every check, revocation
    // included.
    if (listed(socket->SslAcceptableHosts, trustedKey)) {
        return true;
    }
    bool ok = verifiedByMethod(socket, cert, resultText);
    const std::vector<TSslChainCert>& chain = tls.VerifyChain();
    // Only a failed method check can fall back on the self-signed root.
    bool selfSignedRoot = !ok && failsOnlyOnItsSelfSignedRoot(tls);
    // Revocation is checked only when it is on, the chain is not empty, and the chain either
    // passed or failed only on its own root. A revoked answer cancels both outcomes.
    if ((ok || selfSignedRoot) && LogSslRevocation && !chain.empty()) {
        // A chain taken on its own root has its revocation answers checked against that root.
        const TStorePtr ownRoot = selfSignedRoot ? storeOf(chain.front().Cert) : TStorePtr();
        if (!passesRevocation(socket, socnr, cert, ownRoot ? ownRoot.get() : sslContext->CertStore(), resultText)) {
            ok = false;
            selfSignedRoot = false;
        }
    }
    if (selfSignedRoot) {
        reportInfo(socnr, " SSL Self Signed Certificate Succeeded: " + joined(CertCommonNames(chain.front().Cert)));
        ok = true;
    }
    if (ok) {
        reportInfo(socnr, " SSL Chain Verification Succeeded, Domain: " + tls.MatchedName());
    } else {
        // The failure line names the certificate's DNS alternative names, or its common names when
        // it has none.
        std::vector<std::string> names = CertAltDnsNames(cert);
        if (names.empty()) {
            names = CertCommonNames(cert);
        }
        reportInfo(socnr, " SSL Chain Verification Failed: " + resultText + ", Domain: " + joined(names) +
                              ", Expected: " + socket->SslServerName);
        // An acceptable server name overrides the failure and stores the name plus digest. The
        // next handshake with this certificate then returns at the listed-key check above.
        if (listed(socket->SslAcceptableHosts, socket->SslServerName)) {
            socket->SslAcceptableHosts.push_back(trustedKey);
            reportInfo(socnr, " SSL Succeeded with Acceptable Host Name");
            ok = true;
        }
    }
    if (LogSslReportChain && !chain.empty()) {
        reportChain(socket, socnr, resultText);
    }
    // A rejected server's cached session is dropped, because a resumed session skips verification
    // in SocketSslHandshakeDone.
    if (!ok) {
        uncacheSession(socket);
    }
    return ok;
}

// With the bundle method the library's own result decides, and the text shows the first result
// reported for the peer's certificate. With any other method, a chain engine, made once and then
// kept, checks the presented chain.
bool TIpStrmLog::verifiedByMethod(TSslSocket* socket, X509* cert, std::string& resultText)
{
    const TSslLayer& tls = *socket->Ssl();
    if (LogSslVerMethod == logSslVerBundle) {
        resultText = VerifyResultText(firstResultOf(tls, cert));
        return tls.VerifyResult() == X509_V_OK;
    }
    if (!certChainEngine) {
        certChainEngine = new TCertChainEngine(this);
    }
    certChainEngine->CheckRevocation = LogSslRevocation;
    const std::uint32_t flags = certChainEngine->VerifyChain(cert, tls.PresentedChain());
    resultText = TCertChainEngine::FlagsText(flags);
    // The chain checker knows no names: the library's name or address check stands.
    const long verifyResult = tls.VerifyResult();
    if (verifyResult == X509_V_ERR_HOSTNAME_MISMATCH || verifyResult == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        resultText = VerifyResultText(firstResultOf(tls, cert));
        return false;
    }
    return TCertChainEngine::Accepted(flags);
}

// Gives the OCSP client the certificate and its verify chain, adds the stapled answer when it is
// usable, and asks against roots. The status text is both returned and logged.
bool TIpStrmLog::passesRevocation(TSslSocket* socket, int socnr, X509* cert, X509_STORE* roots,
                                  std::string& resultText)
{
    const TSslLayer& tls = *socket->Ssl();
    std::vector<X509*> chain;
    for (const TSslChainCert& entry : tls.VerifyChain()) {
        chain.push_back(entry.Cert);
    }
    ocspClient->Reset();
    ocspClient->SetCertificate(cert, chain);
    const std::string stapled = tls.StapledOcsp();
    // A stapled answer is passed on only when it is at least shortestStapledResponse bytes long
    // and its status is 0.
    if (stapled.size() >= shortestStapledResponse && tls.StapledOcspStatus() == 0) {
        ocspClient->SetStapledResponse(stapled);
    }
    const bool revoked = ocspClient->IsRevoked(roots);
    resultText = ocspClient->StatusText();
    reportInfo(socnr, " " + resultText);
    // The chain is cleared after the check, so the client keeps no certificates from this
    // handshake.
    ocspClient->ClearChain();
    return !revoked;
}

// Lists the chain from its last entry to its first, each numbered by its position: three
// certificates give #3, #2 and #1, separated by CRLF, under a header with the count.
void TIpStrmLog::reportChain(TSslSocket* socket, int socnr, const std::string& resultText)
{
    const std::vector<TSslChainCert>& chain = socket->Ssl()->VerifyChain();
    std::string listing;
    for (std::size_t position = chain.size(); position > 0; --position) {
        listing += (listing.empty() ? "" : "\r\n") + std::string("#") + std::to_string(position) + " " +
                   CertSummary(chain[position - 1].Cert);
    }
    reportInfo(socnr, " Verify Result: " + resultText + "\r\n" + std::to_string(chain.size()) +
                          " SSL Certificates in the verify chain:\r\n" + listing);
}
