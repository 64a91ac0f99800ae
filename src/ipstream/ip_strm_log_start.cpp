/*
 * Starts and stops a stream log that runs as a UDP or TCP client, a UDP server or a TCP server.
 * StartStream decodes the custom line end, loads and prepares TLS when ForceSsl is set, checks the
 * settings for the chosen protocol and sets the message title, resets the channel entries, builds
 * the channel-0 socket for all but the TCP server, and then starts the protocol. StopStream clears
 * logActive and closes the server listeners, the server's clients and each channel's socket. The
 * sockets finish closing later, so AllStopped is polled until it finds every one closed, freeing
 * each closed socket as it goes. logActive is the shared gate: a start is refused while it is set,
 * and a stop does nothing while it is clear.
 */
#include "helpers/general.h"
#include "ipstream/decimal_text.h"
#include "ipstream/ip_strm_log.h"
#include "netpack/net_address.h"
#include "platform/exception.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

// "$" and up to two hexadecimal digits give their value (0 when there are none); any other text gives
// its first character.
std::uint8_t decodeLineEnd(const std::string& text, std::uint8_t previous)
{
    // Empty text keeps the character already in use, so clearing CustomLineEnd leaves the last
    // decoded value in place.
    if (text.empty()) {
        return previous;
    }
    if (text.front() != '$') {
        return static_cast<std::uint8_t>(text.front());
    }
    // At most two characters after the '$' are read: "$0A" gives 10, "$123" reads "12" and gives
    // 18, and "$" or "$G1" give 0 because the digits are missing or not all hexadecimal.
    const std::string digits = text.substr(1, 2);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::stoi(digits, nullptr, 16));
}

// Splits a semicolon-separated list, trims spaces and tabs from each name and drops blank ones: "
// a ; b;;" gives "a" and "b". The result becomes a socket's acceptable host list, which
// certificate verification matches against the server name and against the server name joined with
// the certificate digest.
std::vector<std::string> trustedNames(const std::string& list)
{
    std::vector<std::string> names;
    std::istringstream parts(list);
    std::string name;
    while (std::getline(parts, name, ';')) {
        const std::size_t first = name.find_first_not_of(" \t");
        if (first == std::string::npos) {
            continue;
        }
        names.push_back(name.substr(first, name.find_last_not_of(" \t") - first + 1));
    }
    return names;
}

// Trims spaces, tabs and line breaks from both ends; text made only of these gives an empty
// string.
std::string trimBlanksAndBreaks(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \r\n\t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \r\n\t") - first + 1);
}

// Default title used when LogTitle is empty; a value outside the four protocols gives an empty
// title.
std::string protocolTitle(TStrmLogProtocol protocol)
{
    switch (protocol) {
    case logprotUdpClient:
        return "UDP/Client";
    case logprotUdpServer:
        return "UDP/Server";
    case logprotTcpServer:
        return "TCP/Server";
    case logprotTcpClient:
        return "TCP/Client";
    }
    return {};
}

} // namespace

bool TIpStrmLog::StartStream()
{
    lastErrMsg.clear();
    // The line end is decoded before the busy check, so even a refused start updates
    // customLineChar.
    customLineChar = decodeLineEnd(CustomLineEnd, customLineChar);
    if (logActive) {
        reportTitledError(0, " Log Client Already Busy");
        return false;
    }
    // The library is loaded only for the two TCP protocols, and before the settings check, so a
    // load failure ends the start first.
    if (ForceSsl && (LogProtocol == logprotTcpServer || LogProtocol == logprotTcpClient) && !loadSslLibrary()) {
        return false;
    }
    if (!checkAndTitle()) {
        return false;
    }
    // The context is prepared only after the settings pass, so a rejected configuration never
    // touches it.
    if (ForceSsl && !prepareSslContext()) {
        return false;
    }
    // startNumber counts only starts that passed every check. The entries are reset before any
    // socket is made, so no channel carries state over from the last run.
    ++startNumber;
    resetEntries();
    // The TCP server gets no channel-0 socket here; it listens through srvSocket instead.
    if (LogProtocol != logprotTcpServer) {
        makeEntrySocket();
    }
    return startProtocol();
}

// Checks what the chosen protocol needs and stores the title in msgPrefix. It returns false after
// reporting the first missing item.
bool TIpStrmLog::checkAndTitle()
{
    const std::string title = LogTitle.empty() ? protocolTitle(LogProtocol) : LogTitle;
    switch (LogProtocol) {
    case logprotUdpClient:
    case logprotTcpClient: {
        msgPrefix = title;
        // The port text must read as a positive number; zero or a negative value counts as no
        // port.
        if (ReadDecimal(RemoteIpPort) <= 0) {
            reportTitledError(0, " No Remote Port Specified");
            return false;
        }
        if (remoteHost.empty()) {
            reportTitledError(0, " No Remote Host Specified");
            return false;
        }
        // A literal address sets SocFamily to its own family, but an IPv6 literal only where
        // IPv6Present() holds, so "::1" on a host without IPv6 leaves SocFamily as it was. A host
        // name also leaves it unchanged.
        TSocketFamily family = sfAny;
        if (IsIpAddress(remoteHost, &family) && (family == sfIPv4 || IPv6Present())) {
            SocFamily = family;
        }
        return true;
    }
    case logprotUdpServer:
        if (ReadDecimal(LocalIpPort) < 1) {
            reportTitledError(0, " No Local Port Specified");
            return false;
        }
        msgPrefix = title;
        return true;
    case logprotTcpServer: {
        if (srvSocket->NetHosts.empty()) {
            reportTitledError(0, " No Server Hosts Specified");
            return false;
        }
        srvSocket->OcspSrvStapling = LogSslRevocation;
        // ValidateHosts' text is kept in lastErrMsg, both for the failure report here and for
        // reportServerCertificates later.
        lastErrMsg = srvSocket->ValidateHosts(true, true, true);
        if (!srvSocket->HostsValidated() || srvSocket->NetHosts.front().CertValRes == chainFail) {
            // Without a title, as a failed listen: the title is only set after the checks, and the
            // previous start's ("None" on a new component) would name nothing.
            reportError(0, lastErrMsg);
            return false;
        }
        msgPrefix = title;
        // Certificates are listed only when TLS is forced and chain reporting is on; otherwise the
        // check passes at this point.
        return !ForceSsl || !LogSslReportChain || reportServerCertificates();
    }
    }
    reportTitledError(0, " Unknown Protocol");
    return false;
}

// False after a host whose certificate check failed was reported.
bool TIpStrmLog::reportServerCertificates()
{
    // Hosts are walked in order, and each host's certificate information is logged until the first
    // chainFail; hosts after it are not logged. A chainFail on the first host was already rejected
    // in checkAndTitle, so a failure here comes from a later host.
    for (const TNetHost& host : srvSocket->NetHosts) {
        if (host.CertValRes == chainFail) {
            reportTitledError(0, " " + lastErrMsg);
            return false;
        }
        if (!host.CertInfo.empty()) {
            LogProgErr(0, host.CertInfo);
        }
    }
    return true;
}

// Returns each of the chanCount entries, not only channel 0, to its unstarted state.
void TIpStrmLog::resetEntries()
{
    for (int socnr = 0; socnr < chanCount; ++socnr) {
        TStrmChanInfo& info = entry(socnr);
        info.LogState = logstateNone;
        info.RetryCount = 0;
        info.DisconCount = 0;
        info.PeerAddr.clear();
        info.PeerPort.clear();
        info.LocalAddr.clear();
        info.LocalPort.clear();
        info.SocFamily = sfAny;
        info.LineLen = 0;
        // The line buffer holds MaxLineLen plus 8 bytes, with a negative MaxLineLen counting as 0:
        // a MaxLineLen of 1000 gives 1008 bytes.
        info.LineBuf.assign(static_cast<std::size_t>(std::max(MaxLineLen, 0)) + 8, '\0');
        info.LastLine.clear();
        info.RecvTotal = 0;
        info.PeerCloseExpected = false;
        info.SockAddr4 = sockaddr_in{};
        info.SockAddr6 = sockaddr_in6{};
        // Each retry timer is stopped and takes the current RetryWaitSecs. It also carries its
        // channel number in Tag, so its expiry can be traced back to its entry.
        if (info.RetryTimer) {
            info.RetryTimer->SetEnabled(false);
            info.RetryTimer->SetInterval(msecsOf(RetryWaitSecs));
            info.RetryTimer->Tag = socnr;
        }
    }
    // The send buffer is raised when a line would not fit: MaxLineLen 5000 with MaxSendBuffer 4096
    // gives 10010.
    if (MaxLineLen > MaxSendBuffer) {
        MaxSendBuffer = MaxLineLen * 2 + 10;
    }
}

// Replaces channel 0's socket with a new one wired to the data, background exception and
// dropped-line handlers. The protocol-specific handlers are added later by startClient or
// startUdpServer.
void TIpStrmLog::makeEntrySocket()
{
    TStrmChanInfo& info = entry(0);
    info.LogState = logstateNone;
    // The old socket goes through freeSocket, which drops its handlers before aborting it, so it
    // reports nothing into the new run.
    freeSocket(info.Socket);
    auto* socket = new TSslSocket(this);
    // Tag 0 is the channel number that the TLS handlers read back from the sender.
    socket->Tag = 0;
    socket->OnDataAvailable = [this](TSslSocket* sender, std::uint16_t error) {
        SocketDataAvailable(sender, error);
    };
    socket->OnBgException = [this](QObject* sender, const std::exception& error, bool& canClose) {
        SocketBgException(sender, error, canClose);
    };
    socket->OnLinesDropped = [this](TSslSocket* sender, std::int64_t lines, const std::string& reason) {
        SocketLinesDropped(sender, lines, reason);
    };
    socket->NetLogger = netLogger;
    // The acceptable host list is rebuilt from LogTrustedList on each start. This also drops any
    // keys that verifyServerCertificate added during the last run.
    socket->SslAcceptableHosts = trustedNames(LogTrustedList);
    info.Socket = socket;
    // The entry keeps its own copy of the remote host, port and family as they were at start.
    info.RemoteHost = remoteHost;
    info.RemotePort = RemoteIpPort;
    info.SocFamily = SocFamily;
}

// Each start routine sets logActive only at its end, so an exception from any of them is reported,
// gives false and leaves logActive clear. The TCP server reports a listen failure without
// throwing, so its result is read from logActive.
bool TIpStrmLog::startProtocol()
{
    bool result = false;
    try {
        switch (LogProtocol) {
        case logprotUdpClient:
        case logprotTcpClient:
            startClient();
            result = true;
            break;
        case logprotUdpServer:
            startUdpServer();
            result = true;
            break;
        case logprotTcpServer:
            startTcpServer();
            result = logActive;
            break;
        }
    } catch (const std::exception& error) {
        reportTitledError(0, " Error Starting - " + ExceptionText(error));
    }
    return result;
}

// Wires channel 0 for its protocol and begins the first step: a ping when CheckPing is set,
// otherwise a direct open for a literal address or a DNS lookup for a name.
void TIpStrmLog::startClient()
{
    TStrmChanInfo& info = entry(0);
    TSslSocket* socket = info.Socket;
    socket->OnDnsLookupDone = [this](TSslSocket* sender, std::uint16_t error) {
        SocketDnsLookupDone(sender, error);
    };
    if (LogProtocol == logprotUdpClient) {
        socket->OnDataSent = [this](TSslSocket* sender, std::uint16_t error) {
            SocketDataSent(sender, error);
        };
    } else {
        // A TCP client's retry timer is held off while the first attempt runs.
        if (info.RetryTimer) {
            info.RetryTimer->SetEnabled(false);
        }
        socket->OnSessionConnected = [this](TSslSocket* sender, std::uint16_t error) {
            SocketSessionConnected(sender, error);
        };
        socket->OnSessionClosed = [this](TSslSocket* sender, std::uint16_t error) {
            SocketSessionClosed(sender, error);
        };
        setKeepAlive(socket);
    }
    // AddrKnown chooses between opening at once and looking the name up. stopEntry also reads it
    // to cancel a lookup that is still running.
    info.AddrKnown = IsIpAddress(remoteHost);
    info.RemoteAddr = remoteHost;
    if (LogProtocol == logprotTcpClient) {
        // Only the TCP client sets the server name, which verifyServerCertificate later compares
        // against the certificate.
        socket->SslServerName = remoteHost;
    }
    if (CheckPing) {
        if (StartPing(0)) {
            SetLogState(0, logstateStart);
            reportInfo(0, " Start Ping to " + BracketIpv6(remoteHost));
        } else {
            reportTitledError(0, " Ping Remote Failed");
        }
    } else {
        SetLogState(0, logstateStart);
        if (info.AddrKnown) {
            OpenSocket(0);
        } else {
            startLookup(0);
        }
    }
    // logActive is set on both ping outcomes, so a later StopStream still runs its cleanup.
    logActive = true;
}

// Binds channel 0 as a UDP listener on LocalIpAddr and LocalIpPort with exclusive use of the
// address. If Listen throws, startProtocol reports it and logActive stays clear.
void TIpStrmLog::startUdpServer()
{
    TSslSocket* socket = entry(0).Socket;
    socket->OnDataSent = [this](TSslSocket* sender, std::uint16_t error) { SocketDataSent(sender, error); };
    socket->Proto = "udp";
    socket->Tag = 0;
    socket->Addr = LocalIpAddr;
    socket->Port = LocalIpPort;
    socket->SocketFamily = SocFamily;
    socket->ExclusiveAddr = true;
    socket->Listen();
    socket->RaiseReceiveBuffer(RcvBufSize);
    socket->RaiseSendBuffer(SndBufSize);
    reportInfo(0, " Started on Address " + HostPortText(LocalIpAddr, LocalIpPort));
    SetLogState(0, logstateOK);
    logActive = true;
}

void TIpStrmLog::startTcpServer()
{
    forgetServerLines();
    // The idle timer runs only for timeouts above 10 seconds: 10 leaves it off, while 11 turns it
    // on.
    srvTimer->SetEnabled(SrvTimeoutSecs > 10);
    srvSocket->MaxClients = maxSockets;
    srvSocket->Banner.clear();
    srvSocket->BannerTooBusy = "Too Many Remote Connections";
    srvSocket->OnClientCreate = [this](TSslSocketServer* server, TSocketClient* client) {
        SrvClientCreate(server, client);
    };
    srvSocket->OnClientConnect = [this](TSslSocketServer* server, TSocketClient* client,
                                        std::uint16_t error) { SrvClientConnect(server, client, error); };
    srvSocket->OnClientDisconnect = [this](TSslSocketServer* server, TSocketClient* client,
                                           std::uint16_t error) {
        SrvClientDisconnect(server, client, error);
    };
    srvSocket->OnBgException = [this](QObject* sender, const std::exception& error, bool& canClose) {
        SocketBgException(sender, error, canClose);
    };
    // The server speaks TCP only, and Linux never lets two listeners share a port: both hold already.
    srvSocket->Tag = 0;
    // MultiListen returns an error text, where an empty text means success.
    lastErrMsg = srvSocket->MultiListen();
    if (!lastErrMsg.empty()) {
        // Listeners that did start are closed again, so that a failed start leaves nothing open.
        srvSocket->MultiClose();
        srvTimer->SetEnabled(false);
        LogProgErr(0, lastErrMsg);
        return;
    }
    // logActive is set only on success, and startProtocol reads it as the result.
    logActive = true;
    for (const TNetHost& host : srvSocket->NetHosts) {
        reportInfo(0, " Started on " + host.BindInfo());
    }
    // ListenStates' text is trimmed of surrounding blanks and line breaks so it fits one report
    // line.
    reportInfo(0, " " + trimBlanksAndBreaks(srvSocket->ListenStates()));
}

// Returns true only when nothing was running. Once a stop begins it returns false, because the
// sockets close later and AllStopped tells when all of them have.
bool TIpStrmLog::StopStream()
{
    lastErrMsg.clear();
    if (!logActive) {
        return true;
    }
    logActive = false;
    // Server listeners and clients are closed before the channel sockets.
    if (LogProtocol == logprotTcpServer) {
        stopTcpServer();
    }
    for (int socnr = 0; socnr < chanCount; ++socnr) {
        try {
            stopEntry(socnr);
        } catch (const std::exception&) {
            // One failing socket must not keep the others open.
        }
    }
    return false;
}

// Closes the listeners if they are open, then each connected client. Each such client's index is
// used as the channel number that is marked as stopping.
void TIpStrmLog::stopTcpServer()
{
    srvTimer->SetEnabled(false);
    try {
        if (srvSocket->State() != sockClosed) {
            srvSocket->MultiClose();
        }
        for (int index = 0; index < srvSocket->ClientCount(); ++index) {
            TSocketClient* client = srvSocket->Client(index);
            if (client->State() == sockConnected) {
                SetLogState(index, logstateStopping);
                client->Close();
            }
        }
    } catch (const std::exception&) {
        // Stopping goes on whatever the server says.
    }
    reportInfo(0, " Stopped");
}

// Entries that were never started, or that have no socket, are skipped.
void TIpStrmLog::stopEntry(int socnr)
{
    TStrmChanInfo& info = entry(socnr);
    if (info.LogState == logstateNone || !info.Socket) {
        return;
    }
    if (info.RetryTimer) {
        info.RetryTimer->SetEnabled(false);
    }
    // A channel still starting on a host name may have a DNS lookup running, so the lookup is
    // cancelled before the close.
    if (info.LogState == logstateStart && !info.AddrKnown) {
        try {
            info.Socket->CancelDnsLookup();
        } catch (const std::exception&) {
            // The lookup is gone either way.
        }
    }
    if (info.Socket && info.Socket->State() != sockClosed) {
        SetLogState(socnr, logstateStopping);
        info.Socket->Close();
        // The TCP client gets no Stopped line here.
        if (LogProtocol != logprotTcpClient) {
            reportInfo(socnr, " Stopped");
        }
    }
}

// Polled after StopStream. It returns false while the log is active, while the TCP server still
// listens or holds clients, or while any channel socket is open. Each channel socket found closed
// is freed during the call, so later calls skip it.
bool TIpStrmLog::AllStopped()
{
    lastErrMsg.clear();
    if (logActive) {
        return false;
    }
    bool result = true;
    if (LogProtocol == logprotTcpServer) {
        try {
            if (srvSocket->State() != sockClosed || srvSocket->ClientCount() > 0) {
                result = false;
            }
        } catch (const std::exception&) {
            // An unanswered question counts as closed.
        }
    }
    for (int socnr = 0; socnr < chanCount; ++socnr) {
        TStrmChanInfo& info = entry(socnr);
        if (!info.Socket) {
            continue;
        }
        if (info.Socket->State() != sockClosed) {
            result = false;
        } else {
            freeSocket(info.Socket);
        }
    }
    return result;
}

// Passes straight through to the server socket and leaves lastErrMsg unchanged.
std::string TIpStrmLog::ValidateSrvHosts(bool stopAtFirst, bool noExceptions, bool acceptSelfSigned)
{
    return srvSocket->ValidateHosts(stopAtFirst, noExceptions, acceptSelfSigned);
}

// The caller's pointer is cleared before anything else, so the entry never points at a socket on
// its way out; a null pointer does nothing.
void TIpStrmLog::freeSocket(TSslSocket*& socket)
{
    TSslSocket* held = socket;
    socket = nullptr;
    if (!held) {
        return;
    }
    // Its handlers are dropped first: a socket being freed reports nothing more than the lines it drops.
    held->OnSessionConnected = nullptr;
    held->OnSessionClosed = nullptr;
    held->OnDataAvailable = nullptr;
    held->OnDataSent = nullptr;
    held->OnDnsLookupDone = nullptr;
    held->OnBgException = nullptr;
    held->Abort(0);
    held->OnLinesDropped = nullptr;
    // deleteLater defers destruction to the Qt event loop, so a socket freed from inside one of
    // its own handlers is not destroyed while that handler runs.
    held->deleteLater();
}
