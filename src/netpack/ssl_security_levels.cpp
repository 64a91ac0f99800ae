#include "netpack/ssl_security_levels.h"

#include "netpack/ssl_errors.h"

#include <array>
#include <openssl/ssl.h>

namespace {

// 0 as a version means no bound. TLS 1.0 and 1.1 sign with SHA-1, which the library refuses above
// security level 0, so every level that allows them is at 0.
struct TSecurityRow
{
    int minVersion;
    int maxVersion;
    const char* ciphers; // nullptr: the library's default list
    int securityLevel;
};

constexpr const char* BackwardCiphers = "ALL:!aNULL:!eNULL";
constexpr const char* IntermediateCiphers = "HIGH:MEDIUM:!aNULL:!eNULL:!RC4:!3DES:!MD5";
constexpr const char* IntermediateFsCiphers = "ECDHE:DHE:!aNULL:!eNULL:!RC4:!3DES:!MD5";
constexpr const char* HighCiphers = "HIGH:!aNULL:!eNULL:!RC4:!3DES:!MD5:!SHA1";

// Indexed by TSslCliSecurity; row 0 (Ignore) is never applied.
constexpr std::array<TSecurityRow, 15> CliRows{{
    {0, 0, nullptr, 0},                                   // Ignore
    {0, 0, BackwardCiphers, 0},                           // None
    {SSL3_VERSION, SSL3_VERSION, BackwardCiphers, 0},     // SSLv3 Only
    {TLS1_VERSION, TLS1_VERSION, BackwardCiphers, 0},     // TLSv1 Only
    {TLS1_1_VERSION, TLS1_1_VERSION, BackwardCiphers, 0}, // TLSv1.1 Only
    {TLS1_2_VERSION, TLS1_2_VERSION, nullptr, 1},         // TLSv1.2 Only
    {TLS1_3_VERSION, TLS1_3_VERSION, nullptr, 1},         // TLSv1.3 Only
    {TLS1_VERSION, 0, BackwardCiphers, 0},                // TLSv1 or Better
    {TLS1_1_VERSION, 0, BackwardCiphers, 0},              // TLSv1.1 or Better
    {TLS1_2_VERSION, 0, nullptr, 1},                      // TLSv1.2 or Better
    {TLS1_VERSION, 0, BackwardCiphers, 0},                // Backward Ciphers
    {TLS1_2_VERSION, 0, IntermediateCiphers, 1},          // Intermediate Ciphers
    {TLS1_2_VERSION, 0, HighCiphers, 2},                  // High Ciphers, 2048 keys
    {TLS1_2_VERSION, 0, HighCiphers, 3},                  // High Ciphers, 3072 keys
    {TLS1_2_VERSION, 0, HighCiphers, 4},                  // High Ciphers, 7680 keys
}};

// Indexed by TSslSrvSecurity.
constexpr std::array<TSecurityRow, 10> SrvRows{{
    {0, 0, BackwardCiphers, 0},                       // None
    {SSL3_VERSION, SSL3_VERSION, BackwardCiphers, 0}, // SSLv3 Only
    {TLS1_VERSION, 0, BackwardCiphers, 0},            // Backward Ciphers, TLS1 or Later
    {TLS1_1_VERSION, 0, IntermediateCiphers, 0},      // Intermediate Ciphers, TLS1.1 or Later
    {TLS1_1_VERSION, 0, IntermediateFsCiphers, 0},    // Intermediate Ciphers FS, TLS1.1 or Later
    {TLS1_2_VERSION, 0, HighCiphers, 2},              // High 112 bit Ciphers, TLS1.2 or Later
    {TLS1_2_VERSION, 0, HighCiphers, 3},              // High 128 bit Ciphers, TLS1.2 or Later
    {TLS1_2_VERSION, 0, HighCiphers, 4},              // High 192 bit Ciphers, TLS1.2 or Later
    {0, TLS1_2_VERSION, BackwardCiphers, 0},          // TLSv1.2 or Earlier
    {TLS1_3_VERSION, TLS1_3_VERSION, nullptr, 1},     // TLSv1.3 Only
}};

void applyRow(SSL_CTX* ctx, const TSecurityRow& row)
{
    SSL_CTX_set_security_level(ctx, row.securityLevel);
    if (SSL_CTX_set_min_proto_version(ctx, row.minVersion) != 1 ||
        SSL_CTX_set_max_proto_version(ctx, row.maxVersion) != 1) {
        throw ESslException("Can Not Set SSL Protocol Versions - " + SslErrorText());
    }
    if (row.ciphers && SSL_CTX_set_cipher_list(ctx, row.ciphers) != 1) {
        throw ESslException("Can Not Set SSL Ciphers - " + SslErrorText());
    }
}

} // namespace

void ApplyCliSecurity(SSL_CTX* ctx, TSslCliSecurity level)
{
    if (level != sslCliSecIgnore && level < CliRows.size()) {
        applyRow(ctx, CliRows[level]);
    }
}

void ApplySrvSecurity(SSL_CTX* ctx, TSslSrvSecurity level)
{
    applyRow(ctx, SrvRows[level < SrvRows.size() ? level : sslSrvSecHigh]);
}
