/*
 * Loads one TLS host into a server context: reads the certificate file and any intermediate file,
 * opens the private key, installs leaf, key and chain, then checks the dates, self-signing, the
 * chain and the host names. Hard failures throw EHostError, which LoadTlsHost catches to mark the
 * host failed and return its message with the host number; softer findings only become remarks and
 * a warning result.
 */
#include "netpack/server_tls_host.h"

#include "netpack/ssl_cert_info.h"
#include "netpack/ssl_context.h"
#include "netpack/ssl_errors.h"

#include <cstring>
#include <memory>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

// Frees each certificate held in a vector when the vector goes, even when a later step throws.
struct TX509Free
{
    void operator()(X509* cert) const { X509_free(cert); }
};
using TX509Ptr = std::unique_ptr<X509, TX509Free>;

// A failure of one host, with the words that say which file.
class EHostError : public Exception
{
public:
    explicit EHostError(const std::string& message) : Exception("EHostError", message) {}
};

std::vector<TX509Ptr> readCerts(const std::string& path, const std::string& what)
{
    BIO* file = BIO_new_file(path.c_str(), "r");
    if (!file) {
        throw EHostError("Can Not Open " + what + " File: " + path + " - " + SslErrorText());
    }
    std::vector<TX509Ptr> certs;
    // Reads certificates until none is left; the clear below drops the error that the final failed
    // read leaves queued.
    while (X509* cert = PEM_read_bio_X509(file, nullptr, nullptr, nullptr)) {
        certs.emplace_back(cert);
    }
    ERR_clear_error();
    BIO_free(file);
    if (certs.empty()) {
        throw EHostError("No Certificate in " + what + " File: " + path);
    }
    return certs;
}

// True when the file holds a private key under a password: PKCS #8 encrypted, or an older PEM key whose
// headers say it is encrypted.
bool keyLocked(const std::string& path)
{
    BIO* file = BIO_new_file(path.c_str(), "r");
    bool locked = false;
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    while (file && !locked && PEM_read_bio(file, &name, &header, &data, &length) == 1) {
        locked = std::strcmp(name, PEM_STRING_PKCS8) == 0 || std::strstr(header, "ENCRYPTED") != nullptr;
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    ERR_clear_error();
    BIO_free(file);
    return locked;
}

EVP_PKEY* readKey(const std::string& path, const std::string& password)
{
    BIO* file = BIO_new_file(path.c_str(), "r");
    if (!file) {
        throw EHostError("Can Not Open SSL Private Key File: " + path + " - " + SslErrorText());
    }
    // With no callback the library takes the last argument as the password.
    EVP_PKEY* key = PEM_read_bio_PrivateKey(file, nullptr, nullptr, const_cast<char*>(password.c_str()));
    BIO_free(file);
    if (!key) {
        // Taken before keyLocked, since its reads end by clearing the error queue.
        std::string reason = SslErrorText();
        // A locked key that does not open: the library's words ("bad decrypt" and the like) do not say why.
        if (keyLocked(path)) {
            // An empty password reads as missing, any other as wrong.
            reason = (password.empty() ? "Password Missing (" : "Password Wrong (") + reason + ")";
        }
        throw EHostError("Can Not Load SSL Private Key: " + path + " - " + reason);
    }
    return key;
}

void loadDHParams(SSL_CTX* ctx, const std::string& path)
{
    BIO* file = BIO_new_file(path.c_str(), "r");
    EVP_PKEY* params = file ? PEM_read_bio_Parameters(file, nullptr) : nullptr;
    BIO_free(file);
    // On success the context takes the parameters over, so they are freed here only on failure.
    if (!params || SSL_CTX_set0_tmp_dh_pkey(ctx, params) != 1) {
        EVP_PKEY_free(params);
        throw EHostError("Can Not Load DH Parameters: " + path + " - " + SslErrorText());
    }
}

// The chain's check against the system store and the extra roots; empty when it leads to a trusted root.
std::string chainProblem(SSL_CTX* ctx, X509* leaf)
{
    // The context's chain certificates act as untrusted intermediates, checked against the store
    // that loadAndCheck filled with the system roots and RootCA.
    STACK_OF(X509)* extra = nullptr;
    SSL_CTX_get0_chain_certs(ctx, &extra);
    X509_STORE_CTX* check = X509_STORE_CTX_new();
    std::string problem;
    if (!check || X509_STORE_CTX_init(check, SSL_CTX_get_cert_store(ctx), leaf, extra) != 1) {
        problem = SslErrorText();
    } else if (X509_verify_cert(check) != 1) {
        problem = VerifyResultText(X509_STORE_CTX_get_error(check));
    }
    X509_STORE_CTX_free(check);
    ERR_clear_error();
    return problem;
}

bool nameListed(X509* leaf, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        if (!name.empty() && X509_check_host(leaf, name.c_str(), name.size(), 0, nullptr) == 1) {
            return true;
        }
    }
    return false;
}

void loadAndCheck(TNetHost& host, int index, const TServerTlsOptions& options, TSslContext& context)
{
    if (host.SslCert.empty()) {
        throw EHostError("No SSL Certificate Specified");
    }
    // Each host gets a context of its own, set up with its SslSrvSecurity before anything goes in.
    context.InitServerContext(host.SslSrvSecurity);
    SSL_CTX* ctx = context.Handle();
    std::vector<TX509Ptr> certs = readCerts(host.SslCert, "SSL Certificate");
    if (!host.SslInter.empty()) {
        for (TX509Ptr& cert : readCerts(host.SslInter, "SSL Intermediate Chain")) {
            certs.push_back(std::move(cert));
        }
    }
    // The first certificate of the certificate file is the leaf; the rest of that file, then the
    // intermediate file, follow it as the chain.
    X509* leaf = certs.front().get();
    // Filled before the key is read, so a host that fails later still shows its certificate and
    // expiry.
    host.CertExpireDate = CertExpiry(leaf);
    host.CertInfo = "Host #" + std::to_string(index) + " SSL Certificate " + CertSummary(leaf);
    // With no key file, the key is read from the certificate file.
    EVP_PKEY* key = readKey(host.SslKey.empty() ? host.SslCert : host.SslKey, host.SslPassword);
    const bool used = SSL_CTX_use_certificate(ctx, leaf) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    EVP_PKEY_free(key);
    if (!used || SSL_CTX_check_private_key(ctx) != 1) {
        throw EHostError("SSL Private Key Does Not Match Certificate - " + SslErrorText());
    }
    for (std::size_t index = 1; index < certs.size(); ++index) {
        // The context takes a reference of its own to each chain certificate, as it does to the
        // key, so both locals can be freed.
        SSL_CTX_add1_chain_cert(ctx, certs[index].get());
    }
    if (!options.DHParams.empty()) {
        loadDHParams(ctx, options.DHParams);
    }
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    X509_STORE_set_default_paths(store);
    if (!options.RootCA.empty()) {
        X509_STORE_load_file(store, options.RootCA.c_str());
    }
    // A negative result means the time is already past, so a passed notAfter counts as expired and
    // a notBefore not yet past as not yet valid; an unreadable time (0) fails both checks.
    if (X509_cmp_current_time(X509_get0_notAfter(leaf)) <= 0) {
        throw EHostError("SSL Certificate Expired: " + FormatDateTime("yyyy-mm-dd", host.CertExpireDate));
    }
    if (X509_cmp_current_time(X509_get0_notBefore(leaf)) >= 0) {
        throw EHostError("SSL Certificate Not Yet Valid");
    }
    const bool selfSigned = CertSelfSigned(leaf);
    if (selfSigned && !options.AcceptSelfSigned) {
        throw EHostError("SSL Certificate Is Self Signed");
    }
    std::string remarks;
    // An accepted self-signed certificate skips the chain check and is noted as unverified, so it
    // always ends as a warning.
    const std::string problem = selfSigned ? std::string("Self Signed") : chainProblem(ctx, leaf);
    if (!problem.empty()) {
        remarks = ", Chain Not Verified: " + problem;
    }
    if (!nameListed(leaf, host.HostNames)) {
        remarks += ", Host Name Not in Certificate";
    }
    // No remark gives chainOK and ", Chain Verified OK"; any remark gives chainWarn with the
    // remarks appended.
    host.CertValRes = remarks.empty() ? chainOK : chainWarn;
    host.CertInfo += remarks.empty() ? ", Chain Verified OK" : remarks;
}

} // namespace

std::string LoadTlsHost(TNetHost& host, int index, const TServerTlsOptions& options, TSslContext& context)
{
    // Reset first, so a host that fails early carries nothing from an earlier load.
    host.CertValRes = chainNone;
    host.CertInfo.clear();
    host.CertExpireDate = 0;
    try {
        loadAndCheck(host, index, options, context);
        return {};
    } catch (const Exception& error) {
        host.CertValRes = chainFail;
        // Drops what the failed step left queued, so it cannot appear in a later error text.
        ERR_clear_error();
        return "Host #" + std::to_string(index) + " " + error.Message();
    }
}
