#pragma once

#include "ipstream/ip_strm_types.h"
#include "netpack/net_host.h"
#include "netpack/net_logger.h"
#include "netpack/net_timer.h"
#include "netpack/net_wnd_control.h"
#include "netpack/ocsp_client.h"
#include "netpack/ping_thread.h"
#include "netpack/socket_server.h"
#include "netpack/ssl_cert_supplier.h"
#include "netpack/ssl_context.h"
#include "netpack/ssl_session_cache.h"
#include "netpack/ssl_socket.h"

#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// One end of a network stream: a UDP client, a UDP server, a TCP server or a TCP client. The owner sets
// the properties and the three events, then starts, feeds and stops it; everything it has to say comes
// back through the events, on the owner's thread. No exception leaves one of its handlers.
class TCertChainEngine;

class TIpStrmLog : public TNetWndControl
{
    Q_OBJECT

public:
    explicit TIpStrmLog(QObject* owner = nullptr);
    ~TIpStrmLog() override;

    int MaxSockets() const { return maxSockets; }
    // Adds entries up to the value; entries are never taken away.
    void SetMaxSockets(int value);
    const std::string& RemoteHost() const { return remoteHost; }
    void SetRemoteHost(const std::string& value) { remoteHost = value; }
    std::string RemoteIpPort = "514";
    TSocketFamily SocFamily = sfIPv4;
    std::string LocalIpAddr = "0.0.0.0";
    std::string LocalIpPort = "0";
    TNetHosts& SrvHosts() { return srvSocket->NetHosts; }
    bool ForceSsl = false;
    int PingWaitSecs = 5;
    bool CheckPing = false;
    int RetryAttempts = 0;
    int RetryWaitSecs = 10;
    bool RetryNoImm = false;
    bool AutoReconnect = true;
    TStrmLogProtocol LogProtocol = logprotUdpClient;
    int KeepAliveSecs = 120;
    bool UdpNoCRLF = false;
    bool AddCRLF = true;
    TStrmLineEnd LineEndType = lineendLF;
    std::string CustomLineEnd = "$03";
    int MaxLineLen = 132;
    bool StripControls = true;
    bool RawData = false;
    std::string LogTitle;
    int MaxSendBuffer = 65536;
    int SndBufSize = 65536;
    int RcvBufSize = 65536;
    int SrvTimeoutSecs = 0;
    std::int64_t MaxRecvData = 0;
    TSslCliSecurity LogSslCliSecurity() const { return logSslCliSecurity; }
    void SetLogSslCliSecurity(TSslCliSecurity value);
    std::string LogSslCliCerts;
    bool SslSessCache = true;
    // Made at start when TLS is used and none was given; one given from outside may be shared.
    TSslSessionCache* ExternalSslSessCache = nullptr;
    // Shared by sessions that tell the TLS library's version once between them: the first whose context
    // loads the library tells it and sets the flag. Without one, every session tells it.
    std::shared_ptr<bool> SslVersionTold;
    std::string LogTrustedList;
    TStrmVerifyMethod LogSslVerMethod = logSslVerNone;
    bool LogSslRevocation = false;
    bool LogSslReportChain = false;
    const std::string& LogSslRootFile() const { return logSslRootFile; }
    void SetLogSslRootFile(const std::string& value);
    const std::string& SrvDHParams() const { return srvSocket->DHParams; }
    void SetSrvDHParams(const std::string& value) { srvSocket->DHParams = value; }
    bool SrvCertAutoRenew() const { return srvSocket->SslCertAutoRenew; }
    void SetSrvCertAutoRenew(bool value) { srvSocket->SslCertAutoRenew = value; }
    int CertExpireDays() const { return srvSocket->CertExpireDays; }
    void SetCertExpireDays(int value) { srvSocket->CertExpireDays = value; }
    TSslCertSupplier* SrvCertSupplier() const;
    void SetSrvCertSupplier(TSslCertSupplier* value) { srvSocket->SslCertSupplier = value; }

    TStrmLogRecvEvent onLogRecvEvent;
    TStrmLogChangeEvent onLogChangeEvent;
    TStrmLogProgEvent onLogProgEvent;
    // Lines that SendLine took and a connection dropped before the peer acknowledged them, with the error
    // message that tells of them; raised for every such loss, whatever the log options. Without a
    // handler the message goes out through onLogProgEvent.
    TStrmLogNotDeliveredEvent onLogNotDelivered;
    TSslSocket::TSslVerifyPeerEvent OnLogVerifyPeer; // kept only; never raised
    // Raised first at the end of every TLS handshake; it may ask for the connection to be closed.
    TSslSocket::TSslHandshakeDoneEvent OnLogHandshakeDone;

    // True when the start is done or under way, false when it was refused or failed.
    bool StartStream();
    // True when there was nothing to stop.
    bool StopStream();
    // True when the session is stopped and every socket and the server have closed; frees closed sockets.
    bool AllStopped();
    std::string ValidateSrvHosts(bool stopAtFirst, bool noExceptions, bool acceptSelfSigned);

    // True when at least one socket took the line.
    bool SendLine(const std::string& line);
    // The longest line that SendLine can ever take: a datagram's payload on UDP, and on TCP what stays
    // below the send limit once the connection has sent everything it holds.
    std::int64_t LongestLine() const;
    // Hands the lines taken since the last call to the system now; the owner calls it once the lines of
    // a send time are given, so that a connection's end found at the first of them is not overtaken.
    void FlushSends();
    // Delivers and returns the part of a line received so far.
    void FlushLine(int socnr, std::string& line);
    std::int64_t GetRecvTotal(int socnr) const;
    void ClearRecvTotal(int socnr);
    // From now until the entry's next line is sent, a close by the peer is the ordinary end of the
    // connection (a server that closes after each answer): told as " Disconnected by Server", and the
    // connection is not made again, so that the owner opens the next one when it has something to send.
    void ExpectPeerClose(int socnr);

    // A copy of an entry; a number out of range gives entry 0.
    TStrmChanInfo GetChanInfo(int socnr) const;
    // An entry is OK and its connection is not ending, and no entry is busy with a stream.
    bool ReadyToSend() const;

    const std::string& LastErrMsg() const { return lastErrMsg; }
    const std::string& MsgPrefix() const { return msgPrefix; }
    int ChanCount() const { return chanCount; }
    // The logger of the session's sockets and server; its owner chooses which lines pass.
    TNetLogger* NetLogger() const { return netLogger; }
    TSslSocketServer* SrvSocket() const { return srvSocket; }
    TSslContext* SslContext() const { return sslContext; }
    TOcspClient* OcspClient() const { return ocspClient; }

protected:
    virtual void SrvClientCreate(TSslSocketServer* server, TSocketClient* client);
    virtual void SrvClientConnect(TSslSocketServer* server, TSocketClient* client, std::uint16_t error);

    void LogProgInfo(int socnr, const std::string& msg);
    void LogProgErr(int socnr, const std::string& msg);
    // Stores the state and reports it when it changed; a number outside the entries is ignored.
    void SetLogState(int socnr, TStrmLogState state);

private:
    // Messages.
    void reportInfo(int socnr, const std::string& text) { LogProgInfo(socnr, msgPrefix + text); }
    // Stores the whole message as the last error, then reports it.
    void reportError(int socnr, const std::string& msg);
    void reportTitledError(int socnr, const std::string& text) { reportError(socnr, msgPrefix + text); }
    void NetLogEvent(QObject* sender, TLogOption option, const std::string& line);
    bool validEntry(int socnr) const { return socnr >= 0 && socnr < chanCount; }
    // Seconds as timer milliseconds; a wait too long for a timer is cut to the longest one it takes.
    static int msecsOf(int secs);
    TStrmChanInfo& entry(int socnr) { return chanInfos[static_cast<std::size_t>(socnr)]; }

    // Start and stop.
    bool checkAndTitle();
    bool reportServerCertificates();
    void resetEntries();
    void makeEntrySocket();
    bool startProtocol();
    void startClient();
    void startUdpServer();
    void startTcpServer();
    void stopTcpServer();
    void stopEntry(int socnr);
    void freeSocket(TSslSocket*& socket);

    // Sending and receiving.
    bool sendToServerClients(const std::string& bytes);
    // A server's lines: which clients took each line, until every one of them has delivered or lost it.
    void trackServerLine(const std::vector<TSocketClient*>& takers);
    // The client's oldest lines, delivered; gives nothing.
    void serverLinesDelivered(const TSslSocket* client, std::int64_t count);
    // The client is done: of the lines it still holds, the last `lost` are lost and the others delivered;
    // gives the lost lines that no client delivered.
    std::int64_t serverLinesLost(const TSslSocket* client, std::int64_t lost);
    bool serverLineDone(std::uint64_t number, bool delivered);
    void forgetServerLines();
    bool isUdp() const { return LogProtocol == logprotUdpClient || LogProtocol == logprotUdpServer; }
    bool addsLineEnd() const { return AddCRLF && !(isUdp() && UdpNoCRLF); }
    bool sendOnEntries(const std::string& bytes);
    int sendDatagram(TStrmChanInfo& info, const std::string& bytes);
    int readInto(TSslSocket* socket, TStrmChanInfo& info);
    void cutLines(int socnr, int count);
    void deliverLine(int socnr, TStrmChanInfo& info);
    void SocketDataAvailable(TSslSocket* sender, std::uint16_t error);
    void SocketDataSent(TSslSocket* sender, std::uint16_t error);
    void SocketLinesDropped(TSslSocket* sender, std::int64_t lines, const std::string& reason);

    // Connection management.
    bool StartPing(int socnr);
    void PingDone(TPingThread* ping);
    void pingSucceeded(int socnr);
    void OpenSocket(int socnr);
    void startLookup(int socnr);
    void retryOrGiveUp(int socnr, const std::string& failure);
    // Stops the entry when no retries are allowed, else arms its retry timer; the words to append.
    std::string retryOrStop(int socnr);
    void SocketDnsLookupDone(TSslSocket* sender, std::uint16_t error);
    void SocketSessionConnected(TSslSocket* sender, std::uint16_t error);
    void SocketSessionClosed(TSslSocket* sender, std::uint16_t error);
    void SocketBgException(QObject* sender, const std::exception& error, bool& canClose);
    void RetryTimerTimer(TNetTimer* timer);
    void setKeepAlive(TSslSocket* socket) const;

    // Server side.
    void SrvClientDisconnect(TSslSocketServer* server, TSocketClient* client, std::uint16_t error);
    void UpdateSrvClients();
    void moveClientEntry(int from, int to);
    void SrvTimerTimer(TNetTimer* timer);

    // TLS.
    bool loadSslLibrary();
    bool prepareSslContext();
    void prepareClientSsl();
    std::string rootFilePath(const std::string& name) const;
    void startClientHandshake(TSslSocket* socket, int socnr);
    void SocketSslCliGetSession(TSslSocket* sender, SSL_SESSION*& session, bool& freeSession);
    void SocketSslCliNewSession(TSslSocket* sender, SSL_SESSION* session, bool reused, bool& incRefCount);
    void SocketSslVerifyPeer(TSslSocket* sender, int& ok, X509* cert);
    void SocketSslHandshakeDone(TSslSocket* sender, std::uint16_t error, X509* peerCert, bool& disconnect);
    void clientHandshakeFailed(int socnr, const std::string& resultText);
    void SocketSslFailed(TSslSocket* sender, const std::string& failure, const std::string& reason);
    // The verification of a server's certificate after a full handshake; false when it failed.
    bool verifyServerCertificate(TSslSocket* socket, int socnr, X509* cert, std::string& resultText);
    bool verifiedByMethod(TSslSocket* socket, X509* cert, std::string& resultText);
    // The roots are those a revocation answer must lead to.
    bool passesRevocation(TSslSocket* socket, int socnr, X509* cert, X509_STORE* roots, std::string& resultText);
    void reportChain(TSslSocket* socket, int socnr, const std::string& resultText);
    void uncacheSession(TSslSocket* socket);
    // Drops the cached sessions made with a server that presented this certificate, now known revoked.
    void uncacheSessionsOf(X509* revokedCert);

    int maxSockets = 1;
    std::string remoteHost;
    TSslCliSecurity logSslCliSecurity = sslCliSecTls12;
    std::string logSslRootFile = "RootCaCertsBundle.pem";

    TNetLogger* netLogger = nullptr;
    TSslContext* sslContext = nullptr;
    TSslSocketServer* srvSocket = nullptr;
    TOcspClient* ocspClient = nullptr;
    TCertChainEngine* certChainEngine = nullptr;
    TNetTimer* srvTimer = nullptr;
    std::vector<TStrmChanInfo> chanInfos;
    int chanCount = 0;
    bool logActive = false;
    std::uint8_t customLineChar = 0;
    std::string lastErrMsg;
    std::string msgPrefix = "None";
    std::array<char, 2049> recvBuffer{};
    int srvClientTot = 0;
    bool srvTimerBusy = false;
    // Counts the starts, so that a ping begun before the last start is known when it completes.
    int startNumber = 0;
    // The lines a server's clients took, from srvLineBase on: how many clients still hold each (neither
    // delivered nor lost it), and whether one delivered it.
    struct TServerLine
    {
        int holders = 0;
        bool delivered = false;
    };
    std::uint64_t srvLineBase = 0;
    std::deque<TServerLine> srvLines;
    // The numbers of the lines each client took and still holds, oldest first.
    std::unordered_map<const TSslSocket*, std::deque<std::uint64_t>> srvClientLines;
    std::vector<TSocketClient*> srvTakers; // of the line being sent
};
