#pragma once

#include "netpack/net_host.h"

#include <string>

class TSslContext;

// What a server's TLS ports share: DH parameters (empty: none), extra trusted roots, and whether a
// self-signed certificate is acceptable.
struct TServerTlsOptions
{
    std::string DHParams;
    std::string RootCA;
    bool AcceptSelfSigned = false;
};

// Loads a TLS host's certificate, private key and intermediate chain into a new server context and checks
// them; fills the host's check result, certificate description and expiry date. Returns the error
// ("Host #n ..."), empty when the host can serve. The key's password is used only to open the key.
std::string LoadTlsHost(TNetHost& host, int index, const TServerTlsOptions& options, TSslContext& context);
