/*
 * Three one-byte enumerations that name a socket's family choice, its connection state and its
 * keep-alive mode.
 */
#pragma once

#include <cstdint>

enum TSocketFamily : std::uint8_t
{
    sfAny,
    sfAnyIPv4,
    sfAnyIPv6,
    sfIPv4,
    sfIPv6
};

enum TSocketState : std::uint8_t
{
    sockClosed,
    sockConnecting,
    sockConnected,
    sockListening,
    sockClosing
};

enum TKeepAliveMode : std::uint8_t
{
    keepAliveOff,
    keepAliveSystem,
    keepAliveCustom
};
