/*
 * The client and server TLS security levels and the side a socket takes; the ordinals also index
 * the name arrays and the security rows of the contexts, so entries keep their order and new ones
 * go last.
 */
#pragma once

#include <cstdint>

// TLS security levels; the ordinals are what the settings file stores.
enum TSslCliSecurity : std::uint8_t
{
    sslCliSecIgnore,
    sslCliSecNone,
    sslCliSecSsl3,
    sslCliSecTls1,
    sslCliSecTls11,
    sslCliSecTls12,
    sslCliSecTls13,
    sslCliSecTls1Better,
    sslCliSecTls11Better,
    sslCliSecTls12Better,
    sslCliSecBack,
    sslCliSecInter,
    sslCliSecHigh,
    sslCliSecHigh128,
    sslCliSecHigh192
};

enum TSslSrvSecurity : std::uint8_t
{
    sslSrvSecNone,
    sslSrvSecSsl3,
    sslSrvSecBack,
    sslSrvSecInter,
    sslSrvSecInterFS,
    sslSrvSecHigh,
    sslSrvSecHigh128,
    sslSrvSecHigh192,
    sslSrvSecTls12Less,
    sslSrvSecTls13Only
};

// Which side of the handshake a socket takes.
enum TSslMode : std::uint8_t
{
    sslModeClient,
    sslModeServer
};
