#pragma once

#include "netpack/ocsp_stapler.h"
#include "test_certs.h"

#include <algorithm>
#include <memory>
#include <openssl/ssl.h>
#include <string>
#include <vector>

// The TLS context of a server port with its stapler, as the server sets it up for a certificate: its
// issuer comes with the certificate's chain, or from a CA bundle.
class StaplingPort
{
public:
    enum IssuerFrom
    {
        ChainFile,
        Bundle
    };

    StaplingPort(const std::string& certName, IssuerFrom issuerFrom)
    {
        SSL_CTX_use_certificate_file(ctx, TestPki().cert(certName).c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(ctx, TestPki().key(certName).c_str(), SSL_FILETYPE_PEM);
        if (issuerFrom == Bundle) {
            SSL_CTX_load_verify_locations(ctx, TestPki().cert("ca").c_str(), nullptr);
        } else {
            X509* ca = ReadPemCert(TestPki().cert("ca"));
            SSL_CTX_add1_chain_cert(ctx, ca);
            X509_free(ca);
        }
        logger.LogOptions = {loDestEvent, loSslInfo, loSslErr};
        logger.OnLogEvent = [this](QObject*, TLogOption, const std::string& line) { lines.push_back(line); };
        stapler = std::make_unique<TOcspStapler>(ctx, "Host #0", &logger, nullptr);
        stapler->Start();
    }
    ~StaplingPort()
    {
        stapler.reset();
        SSL_CTX_free(ctx);
    }
    StaplingPort(const StaplingPort&) = delete;
    StaplingPort& operator=(const StaplingPort&) = delete;

    // Whether a handshake that asks for the certificate's status now gets a staple.
    bool staples()
    {
        int (*callback)(SSL*, void*) = nullptr;
        void* stapling = nullptr;
        SSL_CTX_get_tlsext_status_cb(ctx, &callback);
        SSL_CTX_get_tlsext_status_arg(ctx, &stapling);
        SSL* ssl = SSL_new(ctx);
        const bool stapled = callback && callback(ssl, stapling) == SSL_TLSEXT_ERR_OK;
        SSL_free(ssl);
        return stapled;
    }

    int linesHolding(const std::string& part) const
    {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        }));
    }

    std::vector<std::string> lines;

private:
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    TNetLogger logger;
    std::unique_ptr<TOcspStapler> stapler;
};
