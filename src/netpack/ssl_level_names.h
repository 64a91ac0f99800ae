/*
 * Display names of the client and server TLS security levels, each array sized by its
 * enumeration's last value plus one so that an entry's index is its level's ordinal; an enumerator
 * added without a name would leave a null pointer at the array's end.
 */
#pragma once

#include "netpack/ssl_security.h"

#include <array>

// The names of the TLS security levels, in the order of their enumerations.
inline constexpr std::array<const char*, sslCliSecHigh192 + 1> SslCliSecurityNames = {
    "Ignore",           "None",
    "SSLv3 Only",       "TLSv1 Only",
    "TLSv1.1 Only",     "TLSv1.2 Only",
    "TLSv1.3 Only",     "TLSv1 or Better",
    "TLSv1.1 or Better", "TLSv1.2 or Better",
    "Backward Ciphers", "Intermediate Ciphers",
    "High Ciphers, 2048 keys", "High Ciphers, 3072 keys",
    "High Ciphers, 7680 keys"};

// Indexed by TSslSrvSecurity, and sized the same way.
inline constexpr std::array<const char*, sslSrvSecTls13Only + 1> SslSrvSecurityNames = {
    "None",
    "SSLv3 Only",
    "Backward Ciphers, TLS1 or Later",
    "Intermediate Ciphers, TLS1.1 or Later",
    "Intermediate Ciphers FS, TLS1.1 or Later",
    "High 112 bit Ciphers, TLS1.2 or Later",
    "High 128 bit Ciphers, TLS1.2 or Later",
    "High 192 bit Ciphers, TLS1.2 or Later",
    "TLSv1.2 or Earlier",
    "TLSv1.3 Only"};
