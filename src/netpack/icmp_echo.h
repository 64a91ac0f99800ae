#pragma once

#include "netpack/socket_types.h"

#include <cstdint>
#include <string>

// What one ICMP echo asks for. Host is an address or a name, looked up for Family; a source address that
// is not "0.0.0.0" or "::" is bound before the request goes out.
struct TPingRequest
{
    std::string Host;
    TSocketFamily Family = sfAny;
    std::string SrcAddress = "0.0.0.0";
    std::string SrcAddress6 = "::";
    int Ttl = 128;
    // How long to wait for the reply; 0 or less waits for nothing.
    int Timeout = 4000;
};

// No echo reply came within the timeout.
inline constexpr std::uint16_t pingErrTimedOut = 11010;

struct TPingResult
{
    // 0 when a reply came; else pingErrTimedOut, or the socket error code of a lookup or socket failure.
    std::uint16_t ErrCode = 0;
    // The address pinged and its family (sfIPv4 or sfIPv6); empty and sfAny when the host was not found.
    std::string PingAddr;
    TSocketFamily PingFamily = sfAny;
    // Where the reply came from; empty without one.
    std::string ReplyAddr;
};

// Sends one echo request and waits for its reply, blocking the calling thread. An ICMP datagram socket is
// used where the system allows it, else a raw socket.
TPingResult IcmpEcho(const TPingRequest& request);
