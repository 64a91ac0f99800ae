/*
 * Builds a small OpenSSL test PKI the first time TestPki is called: two self-signed P-256 CAs and
 * ten leaf certificates, written as PEM certificates and keys into one folder, plus signed DER
 * OCSP responses. makeCert creates and signs each certificate. writeCert, writeKey and writeOcsp
 * put the results on disk. ocspDer encodes a signed OCSP response. readIssued loads the files
 * back, so ocspAnswer and issueNamingResponder can sign with the CAs long after the constructor
 * has freed its in-memory copies. Each Issued owns its certificate and key until release, and a
 * failed step wrapped in check throws std::runtime_error.
 */
#include "test_certs.h"

#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <vector>

namespace {

// A certificate with its private key as raw OpenSSL pointers; there is no destructor, so whoever
// makes one must pass it to release.
struct Issued
{
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
};

// Turns a failed OpenSSL step into an exception naming that step, so the failing test's message
// says which one went wrong.
void check(bool ok, const char* what)
{
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    // No configuration database is attached, so only values that need no config sections can be
    // used.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Naming both issuer and subject lets values such as "hash" and "keyid" be computed from the
    // subject's and issuer's keys.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores a copy, which is why the extension built here is freed right after.
    check(extension != nullptr && X509_add_ext(cert, extension, -1) == 1, "extension");
    X509_EXTENSION_free(extension);
}

// A certificate valid from fromDays to toDays around now; a null issuer signs it with its own key.
Issued makeCert(const char* commonName, const char* altNames, const Issued* issuer, long fromDays, long toDays,
                bool ca, long serial, const std::string& ocspUrl = "", long toHours = 0)
{
    Issued made;
    // Every certificate, CA or leaf, gets a fresh P-256 key.
    made.key = EVP_EC_gen("P-256");
    made.cert = X509_new();
    check(made.key && made.cert, "new");
    // The value 2 means X.509 version 3, the version that carries extensions.
    X509_set_version(made.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(made.cert), serial);
    // Offsets are taken from the current time: fromDays -1 makes a certificate valid from a day
    // ago, so it is usable at once.
    X509_time_adj_ex(X509_getm_notBefore(made.cert), static_cast<int>(fromDays), 0, nullptr);
    // The hours add seconds to the day offset, so "expires-6h" (toDays 0, toHours 6) ends at now
    // plus 0 days plus 21600 seconds.
    X509_time_adj_ex(X509_getm_notAfter(made.cert), static_cast<int>(toDays), toHours * 3600, nullptr);
    X509_set_pubkey(made.cert, made.key);
    X509_NAME* name = X509_get_subject_name(made.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                               -1, 0);
    // A null issuer means self-signed: the certificate's own name, key identifier and key stand in
    // for the issuer's.
    X509* signer = issuer ? issuer->cert : made.cert;
    X509_set_issuer_name(made.cert, X509_get_subject_name(signer));
    addExtension(made.cert, signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    addExtension(made.cert, signer, NID_subject_key_identifier, "hash");
    if (ca) {
        addExtension(made.cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
    } else {
        // Only leaves carry an authority key identifier, taken from the signer, and a subject
        // alternative name; CA calls pass null altNames, which is never used.
        addExtension(made.cert, signer, NID_authority_key_identifier, "keyid");
        addExtension(made.cert, signer, NID_subject_alt_name, altNames);
        addExtension(made.cert, signer, NID_ext_key_usage, "serverAuth");
    }
    // Only issueNamingResponder passes a URL, so only its certificates name an OCSP responder.
    if (!ocspUrl.empty()) {
        addExtension(made.cert, signer, NID_info_access, ("OCSP;URI:" + ocspUrl).c_str());
    }
    // The issuer's key signs when there is one; otherwise the certificate's own key does.
    check(X509_sign(made.cert, issuer ? issuer->key : made.key, EVP_sha256()) > 0, "sign");
    return made;
}

// Writes the certificates in the order given, so a chain file lists the leaf before its CA.
void writeCert(const std::string& path, const std::vector<X509*>& certs)
{
    BIO* out = BIO_new_file(path.c_str(), "w");
    check(out != nullptr, "open");
    for (X509* cert : certs) {
        PEM_write_bio_X509(out, cert);
    }
    BIO_free(out);
}

// With a password, the PEM key is encrypted with AES-256-CBC using that password as the
// passphrase; without one it is written in the clear.
void writeKey(const std::string& path, EVP_PKEY* key, const char* password)
{
    BIO* out = BIO_new_file(path.c_str(), "w");
    check(out != nullptr, "open");
    if (password) {
        PEM_write_bio_PrivateKey(out, key, EVP_aes_256_cbc(), nullptr, 0, nullptr, const_cast<char*>(password));
    } else {
        PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    }
    BIO_free(out);
}

// A response of signer about cert, which issuer signed.
std::string ocspDer(const Issued& signer, X509* issuer, X509* cert, int status, long thisUpdateSecs,
                    std::optional<long> nextUpdateSecs)
{
    OCSP_BASICRESP* basic = OCSP_BASICRESP_new();
    // A null digest makes OpenSSL use SHA-1 to hash the issuer's name and key into the certificate
    // ID.
    OCSP_CERTID* id = OCSP_cert_to_id(nullptr, cert, issuer);
    // Times are seconds from now: thisUpdateSecs of -7200 dates the response two hours back.
    ASN1_TIME* thisUpdate = X509_gmtime_adj(nullptr, thisUpdateSecs);
    ASN1_TIME* next = nextUpdateSecs ? X509_gmtime_adj(nullptr, *nextUpdateSecs) : nullptr;
    // Revocation is dated an hour before thisUpdate, so it always precedes the response's own
    // time.
    ASN1_TIME* revokedAt = X509_gmtime_adj(nullptr, thisUpdateSecs - 3600);
    const bool revoked = status == V_OCSP_CERTSTATUS_REVOKED;
    // The key-compromise reason and revocation time are given only for a revoked status; good and
    // unknown responses carry neither.
    check(OCSP_basic_add1_status(basic, id, status, revoked ? OCSP_REVOKED_STATUS_KEYCOMPROMISE : 0,
                                 revoked ? revokedAt : nullptr, thisUpdate, next) != nullptr,
          "ocsp status");
    // The signer may differ from the certificate's issuer, so tests can make responses signed by a
    // responder the client should refuse. Flags 0 embed the signer's certificate.
    check(OCSP_basic_sign(basic, signer.cert, signer.key, EVP_sha256(), nullptr, 0) == 1, "ocsp sign");
    // The response stores an encoded copy of basic, which is why basic is still freed separately
    // below.
    OCSP_RESPONSE* response = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
    unsigned char* der = nullptr;
    // i2d allocates der itself and returns its length, which the string then copies.
    const int length = i2d_OCSP_RESPONSE(response, &der);
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    OCSP_RESPONSE_free(response);
    ASN1_TIME_free(revokedAt);
    ASN1_TIME_free(next);
    ASN1_TIME_free(thisUpdate);
    OCSP_CERTID_free(id);
    OCSP_BASICRESP_free(basic);
    return bytes;
}

void writeOcsp(const std::string& path, const Issued& ca, X509* cert, int status)
{
    // The CA signs about its own certificate, current from now until a day later (86400 seconds).
    std::ofstream(path, std::ios::binary) << ocspDer(ca, ca.cert, cert, status, 0, 86400);
}

// A certificate and, when keyPath is not empty, its key from PEM files.
Issued readIssued(const std::string& certPath, const std::string& keyPath)
{
    Issued read;
    BIO* certFile = BIO_new_file(certPath.c_str(), "r");
    // An empty keyPath reads no key, and check below then accepts a missing key.
    BIO* keyFile = keyPath.empty() ? nullptr : BIO_new_file(keyPath.c_str(), "r");
    read.cert = certFile ? PEM_read_bio_X509(certFile, nullptr, nullptr, nullptr) : nullptr;
    read.key = keyFile ? PEM_read_bio_PrivateKey(keyFile, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(certFile);
    BIO_free(keyFile);
    // Only the first certificate of the file is read.
    check(read.cert && (read.key || keyPath.empty()), "read a certificate");
    return read;
}

void release(Issued& issued)
{
    X509_free(issued.cert);
    EVP_PKEY_free(issued.key);
}

} // namespace

// The CAs are made first because the leaf table points at them. Their files are written after the
// loop, while each leaf is freed inside it.
TestCertificates::TestCertificates(std::string where) : folder(std::move(where))
{
    const char* local = "DNS:localhost,IP:127.0.0.1";
    // CA serials are 1 and 2; leaves take ++serial from 10, so "server" gets 11 and
    // "untrusted-evil", the tenth, gets 20.
    Issued ca = makeCert("Pylfex Test CA", nullptr, nullptr, -1, 3650, true, 1);
    Issued otherCa = makeCert("Pylfex Other CA", nullptr, nullptr, -1, 3650, true, 2);
    struct Leaf
    {
        const char* name;
        const char* commonName;
        const char* altNames;
        const Issued* issuer; // null: signed by itself
        long fromDays;
        long toDays;
        // Only "expires-6h" sets hours; with toDays 0 it expires six hours after creation.
        long toHours = 0;
    };
    const Leaf leaves[] = {
        {"server", "localhost", local, &ca, -1, 365},
        {"expired", "localhost", local, &ca, -30, -1},
        {"expires-10", "localhost", local, &ca, -1, 10},
        {"expires-31", "localhost", local, &ca, -1, 31},
        {"expires-6h", "localhost", local, &ca, -1, 0, 6},
        {"other-name", "other.example", "DNS:other.example", &ca, -1, 365},
        {"self-signed", "localhost", local, nullptr, -1, 365},
        {"untrusted", "localhost", local, &otherCa, -1, 365},
        {"untrusted-expired", "localhost", local, &otherCa, -30, -1},
        {"untrusted-evil", "evil.example", "DNS:evil.example", &otherCa, -1, 365},
    };
    long serial = 10;
    for (const Leaf& leaf : leaves) {
        Issued made =
            makeCert(leaf.commonName, leaf.altNames, leaf.issuer, leaf.fromDays, leaf.toDays, false, ++serial, "",
                     leaf.toHours);
        writeCert(cert(leaf.name), {made.cert});
        writeKey(key(leaf.name), made.key, nullptr);
        // The extra server files are written here while the server's key is still in memory,
        // before release frees it.
        if (std::string(leaf.name) == "server") {
            writeCert(file("server-chain.pem"), {made.cert, ca.cert});
            writeKey(key("server-locked"), made.key, Password);
            writeOcsp(file("revoked.ocsp"), ca, made.cert, V_OCSP_CERTSTATUS_REVOKED);
            writeOcsp(file("good.ocsp"), ca, made.cert, V_OCSP_CERTSTATUS_GOOD);
        }
        if (std::string(leaf.name) == "untrusted") {
            // The second CA signs about its own leaf.
            writeOcsp(file("untrusted-revoked.ocsp"), otherCa, made.cert, V_OCSP_CERTSTATUS_REVOKED);
        }
        release(made);
    }
    // CA keys are kept on disk so readIssued can sign new certificates and OCSP responses later.
    writeCert(cert("ca"), {ca.cert});
    writeKey(key("ca"), ca.key, nullptr);
    writeCert(cert("other-ca"), {otherCa.cert});
    writeKey(key("other-ca"), otherCa.key, nullptr);
    release(otherCa);
    release(ca);
}

// Reads everything back from disk. The certificate ID always uses "ca" as issuer, whichever signer
// is named, and the signer must have a key file.
std::string TestCertificates::ocspAnswer(const std::string& name, int status, long thisUpdateSecs,
                                         std::optional<long> nextUpdateSecs, const std::string& signer) const
{
    Issued subject = readIssued(cert(name), "");
    Issued ca = readIssued(cert("ca"), "");
    Issued signing = readIssued(cert(signer), key(signer));
    const std::string der = ocspDer(signing, ca.cert, subject.cert, status, thisUpdateSecs, nextUpdateSecs);
    release(signing);
    release(ca);
    release(subject);
    return der;
}

// Loads the CA's certificate and key written by the constructor and issues a localhost leaf whose
// Authority Information Access carries the URL; the serial is taken as given.
void TestCertificates::issueNamingResponder(const std::string& name, long serial, const std::string& url) const
{
    Issued ca = readIssued(cert("ca"), key("ca"));
    Issued made = makeCert("localhost", "DNS:localhost,IP:127.0.0.1", &ca, -1, 365, false, serial, url);
    writeCert(cert(name), {made.cert});
    writeKey(key(name), made.key, nullptr);
    release(made);
    release(ca);
}

X509* ReadPemCert(const std::string& path)
{
    BIO* file = BIO_new_file(path.c_str(), "r");
    // Yields null both when the file cannot be opened and when it holds no certificate.
    X509* cert = file ? PEM_read_bio_X509(file, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(file);
    return cert;
}

// Function statics are built once per program and destroyed in reverse order, so the folder
// outlives the certificate set and is removed at exit.
const TestCertificates& TestPki()
{
    static QTemporaryDir folder;
    static const TestCertificates certificates(folder.path().toStdString());
    return certificates;
}
