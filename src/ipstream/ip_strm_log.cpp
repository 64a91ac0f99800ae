/*
 * Builds a stream session's logger, TLS context, server socket, server timer and OCSP client, and
 * routes their callbacks to its own handlers. Per-connection entries live in chanInfos. chanCount
 * tells how many of them are set up, and validEntry checks numbers against it. Progress and state
 * changes go out through onLogProgEvent and onLogChangeEvent.
 */
#include "ipstream/ip_strm_log.h"

#include "netpack/cert_chain_engine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <limits>

TIpStrmLog::TIpStrmLog(QObject* owner) : TNetWndControl(owner)
{
    netLogger = new TNetLogger(this);
    netLogger->OnLogEvent = [this](QObject* sender, TLogOption option, const std::string& line) {
        NetLogEvent(sender, option, line);
    };
    sslContext = new TSslContext(this);
    srvSocket = new TSslSocketServer(this);
    srvSocket->SslMode = sslModeServer;
    srvSocket->OnSslHandshakeDone = [this](TSslSocket* sender, std::uint16_t error, X509* peerCert,
                                           bool& disconnect) {
        SocketSslHandshakeDone(sender, error, peerCert, disconnect);
    };
    sslContext->NetLogger = netLogger;
    srvSocket->NetLogger = netLogger;
    // The server socket starts with TLS switched off.
    srvSocket->SslEnable = false;
    srvTimer = new TNetTimer(this);
    srvTimer->SetInterval(5000);
    srvTimer->OnTimer = [this](TNetTimer* timer) { SrvTimerTimer(timer); };
    // Entry 0 exists from the start, with its retry timer, since the protocol is still the UDP client.
    SetMaxSockets(1);
    ocspClient = new TOcspClient(this);
    ocspClient->OnProgress = [this](QObject* sender, TLogOption option, const std::string& line) {
        NetLogEvent(sender, option, line);
    };
    // A certificate the OCSP client finds revoked has its cached TLS sessions dropped.
    ocspClient->OnRevoked = [this](X509* cert) { uncacheSessionsOf(cert); };
}

TIpStrmLog::~TIpStrmLog()
{
    // The stream is stopped before the timers and sockets it uses are deleted.
    StopStream();
    delete srvTimer;
    for (int socnr = 0; socnr < chanCount; ++socnr) {
        TStrmChanInfo& info = entry(socnr);
        delete info.Socket;
        delete info.RetryTimer;
    }
    chanCount = 0;
    srvClientTot = 0;
    chanInfos.clear();
    delete srvSocket;
    delete ocspClient;
    delete certChainEngine;
    delete sslContext;
    delete netLogger;
}

void TIpStrmLog::SetMaxSockets(int value)
{
    // maxSockets is stored even when it shrinks, and ReadyToSend stops at the smaller of
    // maxSockets and chanCount.
    maxSockets = value;
    if (value <= chanCount) {
        return;
    }
    chanInfos.resize(static_cast<std::size_t>(value));
    for (; chanCount < value; ++chanCount) {
        TStrmChanInfo& info = entry(chanCount);
        info.LogState = logstateNone;
        // Retry timers depend on the protocol at the time each entry is made; changing LogProtocol
        // later neither adds nor removes them.
        if (LogProtocol != logprotTcpServer) {
            info.RetryTimer = new TNetTimer(this);
            info.RetryTimer->OnTimer = [this](TNetTimer* timer) { RetryTimerTimer(timer); };
        }
    }
}

void TIpStrmLog::SetLogSslRootFile(const std::string& value)
{
    if (value == logSslRootFile) {
        return;
    }
    logSslRootFile = value;
    // The root file reaches the server socket only in TCP server mode, and only when the file
    // exists; otherwise RootCA keeps its value.
    if (LogProtocol != logprotTcpServer || value.empty()) {
        return;
    }
    const std::string path = rootFilePath(value);
    if (QFileInfo::exists(QString::fromStdString(path))) {
        srvSocket->RootCA = path;
    }
}

void TIpStrmLog::SetLogSslCliSecurity(TSslCliSecurity value)
{
    if (value == logSslCliSecurity) {
        return;
    }
    logSslCliSecurity = value;
    sslContext->SetSslCliSecurity(value);
}

std::string TIpStrmLog::rootFilePath(const std::string& name) const
{
    // A relative name is taken from the application directory, e.g. "roots.pem" becomes
    // "<appdir>/roots.pem".
    return name.front() == '/' ? name : QCoreApplication::applicationDirPath().toStdString() + "/" + name;
}

TSslCertSupplier* TIpStrmLog::SrvCertSupplier() const
{
    return qobject_cast<TSslCertSupplier*>(srvSocket->SslCertSupplier);
}

TStrmChanInfo TIpStrmLog::GetChanInfo(int socnr) const
{
    // Entry 0 exists from the constructor on, so the fallback always has an entry to copy.
    return chanInfos[static_cast<std::size_t>(validEntry(socnr) ? socnr : 0)];
}

bool TIpStrmLog::ReadyToSend() const
{
    bool ready = false;
    for (int socnr = 0; socnr < maxSockets && socnr < chanCount; ++socnr) {
        const TStrmChanInfo& info = chanInfos[static_cast<std::size_t>(socnr)];
        // A single entry busy with a stream refuses the send at once, whatever the other entries'
        // states.
        if (info.LogState == logstateOKStream) {
            return false;
        }
        // A connection already ending takes no line, though the session hears of it only from the event
        // loop: a line made for it would use its serial number for nothing, without a word.
        const bool ending = info.Socket != nullptr && info.Socket->State() == sockClosing;
        ready = ready || (info.LogState == logstateOK && !ending);
    }
    return ready;
}

void TIpStrmLog::SetLogState(int socnr, TStrmLogState state)
{
    if (!validEntry(socnr) || entry(socnr).LogState == state) {
        return;
    }
    entry(socnr).LogState = state;
    if (onLogChangeEvent) {
        onLogChangeEvent(this, socnr, state);
    }
}

void TIpStrmLog::LogProgInfo(int socnr, const std::string& msg)
{
    if (onLogProgEvent) {
        onLogProgEvent(this, socnr, loProtSpecInfo, msg);
    }
}

void TIpStrmLog::LogProgErr(int socnr, const std::string& msg)
{
    if (onLogProgEvent) {
        onLogProgEvent(this, socnr, loProtSpecErr, msg);
    }
}

int TIpStrmLog::msecsOf(int secs)
{
    // The product is formed in 64 bits before clamping, e.g. 3000000 secs gives 3000000000 ms,
    // which becomes 2147483647.
    return static_cast<int>(std::clamp<std::int64_t>(
        std::int64_t{secs} * 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void TIpStrmLog::reportError(int socnr, const std::string& msg)
{
    // The message is stored first, so an onLogProgEvent handler can already read it through
    // LastErrMsg.
    lastErrMsg = msg;
    LogProgErr(socnr, lastErrMsg);
}

void TIpStrmLog::NetLogEvent(QObject* sender, TLogOption option, const std::string& line)
{
    int socnr = 0;
    // The entry number comes from the Tag of a socket or the server; any other sender reports on
    // entry 0.
    if (auto* socket = qobject_cast<TSslSocket*>(sender)) {
        socnr = socket->Tag;
    } else if (auto* server = qobject_cast<TSslSocketServer*>(sender)) {
        socnr = server->Tag;
    }
    if (onLogProgEvent) {
        onLogProgEvent(this, socnr, option, msgPrefix + " " + line);
    }
}
