#pragma once

#include "netpack/ssl_security.h"

#include <cstdint>
#include <string>
#include <vector>

enum TCertSupplierKind : std::uint8_t
{
    SupplierNone
};

// Outcome of a host's certificate check; a host without TLS has none.
enum TCertValResult : std::uint8_t
{
    chainNone,
    chainOK,
    chainWarn,
    chainFail
};

// One binding of a socket server: the address and the plain and TLS ports it listens on (0: none), with
// the TLS settings of the TLS port.
struct TNetHost
{
    // "Address 127.0.0.1:514", "SSL Address [::1]:443", or both joined by ", ".
    std::string BindInfo() const;

    bool HostEnabled = true;
    std::vector<std::string> HostNames;
    std::string BindIpAddr = "0.0.0.0";
    int BindNonPort = 0;
    int BindSslPort = 0;
    std::string HostTag;
    std::string Descr;
    TCertSupplierKind CertSupplierKind = SupplierNone;
    TSslSrvSecurity SslSrvSecurity = sslSrvSecHigh;
    std::string SslCert;
    std::string SslKey;
    std::string SslPassword;
    std::string SslInter;

    // Filled by the server's host validation.
    TCertValResult CertValRes = chainNone;
    std::string CertInfo;
    double CertExpireDate = 0; // days since 30 December 1899; 0 while unknown
};

using TNetHosts = std::vector<TNetHost>;

// Checks every enabled host: an IP address to bind, a port, ports in range, no binding twice. Returns the
// errors, one a line ("Host #n ..."), empty when all are valid; with stopAtFirst only the first.
std::string ValidateNetHosts(TNetHosts& hosts, bool stopAtFirst);
