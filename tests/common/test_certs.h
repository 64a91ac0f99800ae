#pragma once

#include <openssl/types.h>
#include <optional>
#include <string>

// Certificates made when a test starts, written as PEM files "<name>.pem" with keys "<name>.key" into a
// folder: a test CA "ca", a second CA "other-ca", and certificates for localhost and 127.0.0.1 signed
// by the test CA: "server" (a year), "expired", "expires-10" and "expires-31" (days left), "expires-6h"
// (hours left), "other-name" (for other.example only) and "self-signed" (signed by itself); and signed
// by the second CA, "untrusted" (a year), "untrusted-expired" and "untrusted-evil" (for evil.example only).
// "server-chain.pem" holds the server's certificate followed by the CA's, "server-locked.key" the
// server's key under the password TestCertificates::Password, "revoked.ocsp" and "good.ocsp" OCSP
// responses of the CA about the server's certificate, and "untrusted-revoked.ocsp" one of the second CA
// about "untrusted".
class TestCertificates
{
public:
    static constexpr const char* Password = "test-key-password";

    explicit TestCertificates(std::string folder);

    std::string cert(const std::string& name) const { return folder + "/" + name + ".pem"; }
    std::string key(const std::string& name) const { return folder + "/" + name + ".key"; }
    std::string file(const std::string& name) const { return folder + "/" + name; }

    // Makes "<name>.pem" and "<name>.key": a certificate for localhost and 127.0.0.1 signed by the test CA
    // with the serial number given, whose Authority Information Access names the OCSP responder at url.
    void issueNamingResponder(const std::string& name, long serial, const std::string& url) const;

    // A DER OCSP response signed by "signer" (a CA, "ca" or "other-ca") about certificate "name" (its issuer taken as the test CA):
    // status V_OCSP_CERTSTATUS_..., this-update and next-update in seconds from the real time, no next
    // update when nextUpdateSecs is null.
    std::string ocspAnswer(const std::string& name, int status, long thisUpdateSecs,
                           std::optional<long> nextUpdateSecs, const std::string& signer = "ca") const;

private:
    std::string folder;
};

// The first certificate of a PEM file, which the caller frees; null when there is none.
X509* ReadPemCert(const std::string& path);

// The certificates of a test program, made at its first use in a folder removed when the program ends.
const TestCertificates& TestPki();
