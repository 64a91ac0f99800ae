/*
 * Verifies certificate chains against OpenSSL's default trust locations and turns every
 * verification error into chain flag bits, not only the first. VerifyChain passes the presented
 * certificates as untrusted intermediates and runs X509_verify_cert with a callback that ORs flags
 * into a local, reached through the context's app data. Accepted and FlagsText then judge and
 * describe the resulting flags. The store is loaded once in the constructor and used by every
 * call.
 */
#include "netpack/cert_chain_engine.h"

#include "netpack/ssl_errors.h"

#include <array>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <utility>

namespace {

// An error not listed counts as a bad signature, so it still makes Accepted reject the chain.
std::uint32_t flagOf(int verifyError)
{
    switch (verifyError) {
    case X509_V_OK:
        return 0;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return chainNotTimeValid;
    case X509_V_ERR_CERT_REVOKED:
        return chainRevoked;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        return chainNotSignatureValid;
    case X509_V_ERR_INVALID_PURPOSE:
        return chainNotValidForUsage;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
        return chainUntrustedRoot;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        return chainInvalidBasicConstraints;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return chainPartialChain;
    default:
        return chainNotSignatureValid;
    }
}

// Collects the flag of every error the verification meets, and goes on to find them all.
int collectFlags(int /*ok*/, X509_STORE_CTX* ctx)
{
    auto* flags = static_cast<std::uint32_t*>(X509_STORE_CTX_get_app_data(ctx));
    *flags |= flagOf(X509_STORE_CTX_get_error(ctx));
    // Returning 1 lets verification go on past each error; the flags, not X509_verify_cert's
    // result, decide whether the chain is accepted.
    return 1;
}

} // namespace

TCertChainEngine::TCertChainEngine(QObject* owner) : QObject(owner)
{
    store = X509_STORE_new();
    // The store is freed before throwing, because the destructor does not run for a constructor
    // that throws.
    if (!store || X509_STORE_set_default_paths(store) != 1) {
        X509_STORE_free(store);
        throw ESslException("Can Not Open the System Certificate Store - " + SslErrorText());
    }
}

TCertChainEngine::~TCertChainEngine()
{
    X509_STORE_free(store);
}

std::uint32_t TCertChainEngine::VerifyChain(X509* cert, const std::vector<X509*>& presented)
{
    // The stack only holds pointers; sk_X509_free frees the stack but not its members, so the
    // certificates stay the caller's.
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    for (X509* member : presented) {
        sk_X509_push(untrusted, member);
    }
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    std::uint32_t flags = 0;
    if (ctx && X509_STORE_CTX_init(ctx, store, cert, untrusted) == 1) {
        X509_STORE_CTX_set_app_data(ctx, &flags);
        X509_STORE_CTX_set_verify_cb(ctx, &collectFlags);
        X509_verify_cert(ctx);
    } else {
        // A context that cannot be set up is reported as a partial chain, which Accepted rejects.
        flags = chainPartialChain;
    }
    X509_STORE_CTX_free(ctx);
    sk_X509_free(untrusted);
    if (CheckRevocation) {
        // Nothing is consulted here: asking for revocation only adds RevocationUnknown, which
        // Accepted ignores.
        flags |= chainRevocationUnknown;
    }
    return flags;
}

bool TCertChainEngine::Accepted(std::uint32_t flags)
{
    // For example 0x40 or 0x01000040 is accepted, while 0x41 is rejected for the not-time-valid
    // bit.
    return (flags & ~(chainRevocationUnknown | chainOfflineRevocation)) == 0;
}

std::string TCertChainEngine::FlagsText(std::uint32_t flags)
{
    if (flags == 0) {
        return "No error found for this chain.";
    }
    static const std::array<std::pair<std::uint32_t, const char*>, 9> texts{{
        {chainNotTimeValid, "A certificate of the chain is not valid at this time."},
        {chainRevoked, "A certificate of the chain is revoked."},
        {chainNotSignatureValid, "A signature of the chain is not valid."},
        {chainNotValidForUsage, "The certificate is not valid for this use."},
        {chainUntrustedRoot, "The chain ends in a root that is not trusted."},
        {chainRevocationUnknown, "The revocation status of the chain is undetermined."},
        {chainInvalidBasicConstraints, "A certificate of the chain is no valid CA."},
        {chainPartialChain, "The chain could not be built up to a trusted root."},
        {chainOfflineRevocation, "The revocation status is from offline data."},
    }};
    std::string text;
    for (const auto& [flag, words] : texts) {
        if (flags & flag) {
            // Texts are joined by single spaces, in table order.
            text += (text.empty() ? "" : " ") + std::string(words);
        }
    }
    return text;
}
