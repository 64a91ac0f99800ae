/*
 * Drives each client channel entry from name lookup or ping, through connecting, to disconnection
 * and retry. RetryTimerTimer starts an attempt in one of three ways: it pings, it opens the socket
 * when the address is known, or it starts a DNS lookup whose result fills RemoteAddr and then
 * calls OpenSocket. OpenSocket sets up the entry's socket for UDP or TCP. UDP counts as connected
 * at once, while TCP waits for SocketSessionConnected. Failures go through retryOrGiveUp or
 * retryOrStop, which either put the entry back to logstateStart and arm its RetryTimer, or stop
 * it. A socket's Tag holds its entry number, and each handler checks that number with validEntry
 * before it touches the entry.
 */
#include "helpers/general.h"
#include "ipstream/decimal_text.h"
#include "ipstream/ip_strm_log.h"
#include "netpack/net_address.h"
#include "netpack/socket_errors.h"
#include "platform/exception.h"

void TIpStrmLog::setKeepAlive(TSslSocket* socket) const
{
    // A zero KeepAliveSecs keeps the system's keep-alive settings instead of custom times.
    if (KeepAliveSecs == 0) {
        socket->KeepAliveOnOff = keepAliveSystem;
        return;
    }
    socket->KeepAliveOnOff = keepAliveCustom;
    socket->KeepAliveTime = msecsOf(KeepAliveSecs);
    // The probe interval is a fifth of the keep-alive time, but a fixed 1000 below 10 seconds. For
    // example, 30 secs gives msecsOf(6), while 8 secs gives 1000.
    socket->KeepAliveInterval = KeepAliveSecs < 10 ? 1000 : msecsOf(KeepAliveSecs / 5);
}

void TIpStrmLog::OpenSocket(int socnr)
{
    if (!validEntry(socnr)) {
        return;
    }
    // Only an entry still waiting to start may open. A stop that arrived during the lookup or ping
    // leaves the entry in another state.
    if (entry(socnr).LogState != logstateStart) {
        reportTitledError(0, " Connection Cancelled, Stopping");
        return;
    }
    try {
        TStrmChanInfo& info = entry(socnr);
        TSslSocket* socket = info.Socket;
        // The Tag lets every socket event find its way back to this entry.
        socket->Tag = socnr;
        if (LogProtocol == logprotUdpClient) {
            socket->Proto = "udp";
            // UDP later sends with SendTo, so the destination address is filled here from the
            // numeric RemoteAddr. A bad address throws into the catch below, which reports it.
            const std::uint16_t destinationPort = ReadPort(info.RemotePort);
            const bool filled = info.SocFamily == sfIPv6
                                    ? FillSockAddr6(info.SockAddr6, info.RemoteAddr, destinationPort)
                                    : FillSockAddr4(info.SockAddr4, info.RemoteAddr, destinationPort);
            if (!filled) {
                throw Exception("Invalid Remote Address: " + info.RemoteAddr);
            }
        } else {
            socket->Proto = "tcp";
        }
        socket->Addr = info.RemoteAddr;
        socket->Port = info.RemotePort;
        socket->SocketFamily = info.SocFamily;
        socket->LocalAddr = LocalIpAddr;
        socket->LocalPort = LocalIpPort;
        socket->Connect();
        // UDP has no connection handshake, so the entry becomes OK as soon as Connect returns.
        if (LogProtocol == logprotUdpClient) {
            socket->RaiseReceiveBuffer(RcvBufSize);
            socket->RaiseSendBuffer(SndBufSize);
            reportInfo(socnr, " Connected OK to " + HostPortText(info.RemoteHost, info.RemotePort));
            SetLogState(socnr, logstateOK);
            logActive = true;
        } else if (socket->State() == sockConnecting) {
            // A connect that got no socket at all (the open-file limit) has failed and been reported already.
            SetLogState(socnr, logstateStart);
            reportInfo(socnr, " Opening Connection to " + HostPortText(info.RemoteHost, info.RemotePort));
        }
    } catch (const std::exception& error) {
        // After an exception the entry's state is left as it was, and no retry is armed here.
        reportTitledError(socnr, " Error Starting - " + ExceptionText(error));
    }
}

// The socket takes the entry's family before the lookup. The result arrives later in
// SocketDnsLookupDone.
void TIpStrmLog::startLookup(int socnr)
{
    TStrmChanInfo& info = entry(socnr);
    reportInfo(socnr, " Looking up Host Name " + info.RemoteHost);
    info.Socket->SocketFamily = info.SocFamily;
    info.Socket->DnsLookup(info.RemoteHost);
}

// Records the failure in lastErrMsg and chooses the entry's next state. A positive RetryAttempts
// stops the entry once RetryCount reaches it, a negative value stops it at once, and zero retries
// without limit. For example, with RetryAttempts 3 and RetryCount 3 the entry stops and the
// message ends with "After Total Retries 3". Callers count the attempt before calling.
void TIpStrmLog::retryOrGiveUp(int socnr, const std::string& failure)
{
    TStrmChanInfo& info = entry(socnr);
    lastErrMsg = msgPrefix + failure;
    if (RetryAttempts > 0 && info.RetryCount >= RetryAttempts) {
        SetLogState(socnr, logstateStopping);
        SetLogState(socnr, logstateNone);
        lastErrMsg += " After Total Retries " + std::to_string(info.RetryCount);
    } else if (RetryAttempts < 0) {
        SetLogState(socnr, logstateStopping);
        SetLogState(socnr, logstateNone);
    } else {
        SetLogState(socnr, logstateStart);
        lastErrMsg += ", Retrying in " + std::to_string(RetryWaitSecs) + " secs";
        // The timer calls RetryTimerTimer, which makes the next attempt.
        if (TNetTimer* timer = entry(socnr).RetryTimer) {
            timer->SetInterval(msecsOf(RetryWaitSecs));
            timer->SetEnabled(true);
        }
    }
    // Every branch logs the finished message.
    LogProgErr(socnr, lastErrMsg);
}

// Does the same as retryOrGiveUp's negative and retrying branches, but without the limit check or
// logging. It returns the text to append to the caller's error, which is empty when the entry
// stops.
std::string TIpStrmLog::retryOrStop(int socnr)
{
    if (RetryAttempts < 0) {
        SetLogState(socnr, logstateStopping);
        SetLogState(socnr, logstateNone);
        return {};
    }
    if (TNetTimer* timer = entry(socnr).RetryTimer) {
        timer->SetInterval(msecsOf(RetryWaitSecs));
        timer->SetEnabled(true);
    }
    SetLogState(socnr, logstateStart);
    return " - Retrying in " + std::to_string(RetryWaitSecs) + " secs";
}

void TIpStrmLog::SocketDnsLookupDone(TSslSocket* sender, std::uint16_t error)
{
    const int socnr = sender->Tag;
    if (!validEntry(socnr)) {
        return;
    }
    TStrmChanInfo& info = entry(socnr);
    if (error != 0) {
        info.AddrKnown = false;
        const std::string failure = " DNS Lookup Failed - " + SocketErrorText(error);
        // Before the logger is active, a failed lookup is only reported and no retry is armed.
        if (!logActive) {
            reportTitledError(socnr, failure);
            return;
        }
        // With CheckPing on, PingDone counts the attempts, so counting here as well would count
        // each one twice.
        if (!CheckPing) {
            ++info.RetryCount;
        }
        retryOrGiveUp(socnr, failure);
        return;
    }
    try {
        if (info.LogState != logstateStart) {
            reportTitledError(0, " Connection Cancelled, Stopping");
            return;
        }
        // An address a ping already found is kept. Otherwise the first DNS result becomes
        // RemoteAddr, and the family follows it when it parses as an IP address.
        if (!info.AddrKnown) {
            info.RemoteAddr = sender->DnsResult.empty() ? std::string() : sender->DnsResult.front();
            reportInfo(socnr, " Name Looked up OK, Address " + info.RemoteAddr);
            TSocketFamily family = sfAny;
            if (IsIpAddress(info.RemoteAddr, &family)) {
                info.SocFamily = family;
            }
        }
        info.AddrKnown = true;
        OpenSocket(socnr);
    } catch (const std::exception& exception) {
        // Clearing AddrKnown makes the next attempt look the name up again.
        entry(socnr).AddrKnown = false;
        reportTitledError(socnr, " Exception DNS Result - " + ExceptionText(exception));
    }
}

void TIpStrmLog::SocketSessionConnected(TSslSocket* sender, std::uint16_t error)
{
    const int socnr = sender->Tag;
    if (!validEntry(socnr)) {
        return;
    }
    TStrmChanInfo& info = entry(socnr);
    // The attempt has ended, so any armed retry is cancelled before the outcome decides what comes
    // next.
    if (info.RetryTimer) {
        info.RetryTimer->SetEnabled(false);
    }
    if (error != 0) {
        if (!CheckPing) {
            ++info.RetryCount;
        }
        // The limit is checked here rather than in retryOrStop, so that the final message can name
        // the count.
        if (RetryAttempts > 0 && info.RetryCount >= RetryAttempts) {
            reportTitledError(socnr,
                              " Failed Connection After Total Retries " + std::to_string(info.RetryCount));
            SetLogState(socnr, logstateStopping);
            SetLogState(socnr, logstateNone);
            return;
        }
        reportTitledError(socnr, " Failed Connection - " + SocketErrorText(error) + retryOrStop(socnr));
        return;
    }
    sender->Counter.SetConnected();
    // Over TLS an attempt counts as made only once its handshake has succeeded, so that a server
    // that always fails its handshake is not tried without end.
    if (!ForceSsl) {
        info.RetryCount = 0;
    }
    info.LocalAddr = sender->GetLocalAddr();
    info.LocalPort = sender->GetLocalPort();
    sender->RaiseReceiveBuffer(RcvBufSize);
    sender->RaiseSendBuffer(SndBufSize);
    // A second connected event for an entry that is already OK only reports.
    if (info.LogState == logstateOK) {
        reportInfo(socnr, " Already Connected");
        return;
    }
    if (!ForceSsl) {
        reportInfo(socnr, " Connected OK");
        SetLogState(socnr, logstateOK);
    } else if (info.LogState == logstateHandshake) {
        reportInfo(socnr, " Already Starting SSL Handshake");
    } else {
        // TLS enabled inside this event starts its handshake as soon as the event returns.
        startClientHandshake(sender, socnr);
    }
}

// Any partly received line is delivered before the close is handled. Then one of three outcomes
// follows: an expected, error-free close by the server ends quietly; an unexpected close with
// AutoReconnect re-arms the timer; anything else ends the entry.
void TIpStrmLog::SocketSessionClosed(TSslSocket* sender, std::uint16_t error)
{
    const int socnr = sender->Tag;
    if (!validEntry(socnr)) {
        return;
    }
    std::string pending;
    FlushLine(socnr, pending);
    if (error != 0) {
        reportTitledError(socnr, " Disconnection Failed - " + SocketErrorText(error));
    }
    TStrmChanInfo& info = entry(socnr);
    const bool connected = info.LogState == logstateOK || info.LogState == logstateOKStream;
    // PeerCloseExpected is set by ExpectPeerClose and cleared by every successful send.
    if (connected && info.PeerCloseExpected && error == 0) {
        reportInfo(socnr, " Disconnected by Server");
        SetLogState(socnr, logstateNone);
        entry(socnr).DisconCount = 0;
        return;
    }
    if (connected && AutoReconnect) {
        SetLogState(socnr, logstateStart);
        TNetTimer* timer = entry(socnr).RetryTimer;
        if (timer) {
            timer->SetEnabled(false);
        }
        const int disconnects = ++entry(socnr).DisconCount;
        // The first two disconnects in a row reconnect after 1000 unless RetryNoImm is set, and
        // later ones wait RetryWaitSecs. For example, the third disconnect gives disconnects 3, so
        // quick is false. DisconCount resets only when the connection ends for good.
        const bool quick = disconnects <= 2 && !RetryNoImm;
        if (timer) {
            timer->SetInterval(quick ? 1000 : msecsOf(RetryWaitSecs));
            timer->SetEnabled(true);
        }
        // A peer that closed its TLS session in order ended the connection as it meant to.
        const std::string cause =
            sender->SessionEndedByPeer() ? " SSL Session Closed by Peer" : " Unexpected Disconnect";
        reportTitledError(socnr,
                          cause + (quick ? std::string(" - Attempting to Reconnect")
                                         : " - Retrying in " + std::to_string(RetryWaitSecs) + " secs"));
        return;
    }
    // An entry already waiting to start is in the middle of a retry, so its pending attempt
    // carries on.
    if (info.LogState == logstateStart) {
        return;
    }
    // A close with an error was already reported above.
    if (error == 0) {
        reportTitledError(socnr, " Disconnected");
    }
    SetLogState(socnr, logstateNone);
    entry(socnr).DisconCount = 0;
}

void TIpStrmLog::SocketBgException(QObject* /*sender*/, const std::exception& error, bool& canClose)
{
    // Setting canClose lets the socket close after any background exception.
    reportTitledError(0, " Fatal Error - " + ExceptionText(error));
    canClose = true;
}

void TIpStrmLog::RetryTimerTimer(TNetTimer* timer)
{
    // The timer is one-shot: it is disabled first, and each later path arms it again if another
    // attempt is needed.
    timer->SetEnabled(false);
    const int socnr = timer->Tag;
    if (!validEntry(socnr)) {
        return;
    }
    try {
        TStrmChanInfo& info = entry(socnr);
        if (!info.Socket) {
            return;
        }
        if (LogProtocol == logprotUdpClient) {
            // For UDP the ping checks the host before the channel opens and keeps checking it
            // while the channel runs.
            if (CheckPing) {
                if (!StartPing(socnr)) {
                    reportTitledError(socnr, " Ping Failed");
                }
            } else if (info.AddrKnown) {
                OpenSocket(socnr);
            } else {
                startLookup(socnr);
            }
        } else if (LogProtocol == logprotTcpClient) {
            TSslSocket* socket = info.Socket;
            socket->Proto = "tcp";
            socket->Tag = socnr;
            // The host name goes in here, and OpenSocket later replaces Addr with RemoteAddr.
            socket->Addr = info.RemoteHost;
            socket->Port = info.RemotePort;
            socket->LocalAddr = LocalIpAddr;
            socket->LocalPort = LocalIpPort;
            if (CheckPing) {
                if (StartPing(socnr)) {
                    SetLogState(socnr, logstateStart);
                } else {
                    reportTitledError(socnr, " Ping Failed");
                }
            } else {
                if (entry(socnr).AddrKnown) {
                    OpenSocket(socnr);
                } else {
                    startLookup(socnr);
                }
                SetLogState(socnr, logstateStart);
            }
        }
    } catch (const std::exception& error) {
        // The entry keeps whatever state it had when the exception was thrown.
        reportTitledError(socnr, " Error Starting - " + ExceptionText(error));
    }
}
