#pragma once

#include "netpack/net_logger.h"
#include "netpack/net_timer.h"
#include "netpack/socket_types.h"
#include "netpack/ssl_socket.h"

#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <string>

class TIpStrmLog;

enum TStrmLogProtocol : std::uint8_t
{
    logprotUdpClient,
    logprotUdpServer,
    logprotTcpServer,
    logprotTcpClient
};

enum TStrmLogState : std::uint8_t
{
    logstateNone,
    logstateStart,
    logstateHandshake,
    logstateOK,
    logstateOKStream,
    logstateStopping
};

enum TStrmLineEnd : std::uint8_t
{
    lineendCR,
    lineendLF,
    lineendCustom,
    lineendPacket,
    lineendCRLF
};

enum TStrmVerifyMethod : std::uint8_t
{
    logSslVerNone,
    logSslVerBundle,
    logSslVerWinStore
};

using TStrmLogRecvEvent = std::function<void(TIpStrmLog* sender, int socnr, const std::string& line)>;
using TStrmLogProgEvent =
    std::function<void(TIpStrmLog* sender, int socnr, TLogOption logOption, const std::string& msg)>;
using TStrmLogChangeEvent = std::function<void(TIpStrmLog* sender, int socnr, TStrmLogState logState)>;
// The lines one connection dropped, and of them those that no connection delivered (for a TCP server, a
// line one client got is not missing however many others lost it; it may be counted later, when the last
// client that held it loses it too).
using TStrmLogNotDeliveredEvent = std::function<void(TIpStrmLog* sender, int socnr, std::int64_t lines,
                                                     std::int64_t undelivered, const std::string& msg)>;

// One socket entry of a session. The socket and the retry timer belong to the session; a copy handed
// out by GetChanInfo only points at them.
struct TStrmChanInfo
{
    TSslSocket* Socket = nullptr;
    TNetTimer* RetryTimer = nullptr;
    TStrmLogState LogState = logstateNone;
    std::int32_t RetryCount = 0;
    std::int32_t DisconCount = 0;
    std::string RemoteHost;
    std::string RemoteAddr;
    bool AddrKnown = false;
    std::string RemotePort;
    std::string PeerAddr;
    std::string PeerPort;
    std::string LocalAddr;
    std::string LocalPort;
    TSocketFamily SocFamily = sfAny;
    sockaddr_in SockAddr4{};
    sockaddr_in6 SockAddr6{};
    std::string LineBuf;
    std::int32_t LineLen = 0;
    std::string LastLine;
    std::int64_t RecvTotal = 0;
    // The peer may close the connection now as the ordinary end of an exchange (see ExpectPeerClose).
    bool PeerCloseExpected = false;
};
