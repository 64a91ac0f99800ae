#pragma once

#include <QObject>
#include <cstdint>
#include <openssl/types.h>
#include <string>
#include <vector>

// Chain trust flags; 0, RevocationUnknown, OfflineRevocation and both of these are the accepted values.
inline constexpr std::uint32_t chainNotTimeValid = 0x00000001;
inline constexpr std::uint32_t chainRevoked = 0x00000004;
inline constexpr std::uint32_t chainNotSignatureValid = 0x00000008;
inline constexpr std::uint32_t chainNotValidForUsage = 0x00000010;
inline constexpr std::uint32_t chainUntrustedRoot = 0x00000020;
inline constexpr std::uint32_t chainRevocationUnknown = 0x00000040;
inline constexpr std::uint32_t chainInvalidBasicConstraints = 0x00000400;
inline constexpr std::uint32_t chainPartialChain = 0x00010000;
inline constexpr std::uint32_t chainOfflineRevocation = 0x01000000;

// Checks a certificate and the chain its server presented against the system's CA store.
class TCertChainEngine : public QObject
{
    Q_OBJECT

public:
    explicit TCertChainEngine(QObject* owner = nullptr);
    ~TCertChainEngine() override;

    // With it, revocation of every certificate but the root is asked for; no revocation data is fetched,
    // so their status stays undetermined.
    bool CheckRevocation = false;

    // The chain's error flags, 0 when none.
    std::uint32_t VerifyChain(X509* cert, const std::vector<X509*>& presented);
    // "No error found for this chain." for 0, else each flag's text.
    static std::string FlagsText(std::uint32_t flags);
    static bool Accepted(std::uint32_t flags);

private:
    X509_STORE* store = nullptr;
};
