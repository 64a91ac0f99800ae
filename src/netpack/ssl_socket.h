#pragma once

#include "netpack/activity_counter.h"
#include "netpack/net_logger.h"
#include "netpack/net_wnd_control.h"
#include "netpack/socket_types.h"
#include "netpack/ssl_security.h"
#include "netpack/ssl_types.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <vector>

class QTcpSocket;
class QTimer;
class QUdpSocket;
class TSslContext;
class TSslLayer;
class TSocketWriter;

// One TCP or UDP socket with asynchronous connect, close, name lookup and data events, all raised on the
// owner's thread. The Qt socket behind it is made only when the socket is opened. An exception that
// escapes one of its event handlers is given to OnBgException; unless the handler clears the flag, the
// socket is then closed.
//
// Received data passes through one place (readTransport) and sent data through another (writeTransport),
// where the TLS layer sits between the wire and the events once TLS is on. Clear TCP bytes go to the
// descriptor through a TSocketWriter, not through the Qt socket's write buffer.
//
// Send and Flush never call the owner back: the events they give rise to (lines dropped, a failed
// record) are raised from the event loop, or before anything else the socket raises.
class TSslSocket : public TNetWndControl
{
    Q_OBJECT

public:
    using TSessionEvent = std::function<void(TSslSocket* sender, std::uint16_t error)>;
    using TBgExceptionEvent =
        std::function<void(QObject* sender, const std::exception& error, bool& canClose)>;
    // Lines that Send took and the system never will, since the connection ended first, and why.
    using TLinesDroppedEvent =
        std::function<void(TSslSocket* sender, std::int64_t lines, const std::string& reason)>;
    // The session to resume, and whether the socket frees it once used.
    using TSslCliGetSessionEvent = std::function<void(TSslSocket* sender, SSL_SESSION*& session, bool& freeSession)>;
    // A session the server gave; setting incRefCount keeps the socket's reference for the handler.
    using TSslCliNewSessionEvent =
        std::function<void(TSslSocket* sender, SSL_SESSION* session, bool reused, bool& incRefCount)>;
    // One certificate of the peer's chain; ok (1 accept, 0 refuse) is the library's verdict, and stands.
    using TSslVerifyPeerEvent = std::function<void(TSslSocket* sender, int& ok, X509* cert)>;
    // The end of a handshake, error 0 when it succeeded; setting disconnect closes the connection.
    using TSslHandshakeDoneEvent =
        std::function<void(TSslSocket* sender, std::uint16_t error, X509* peerCert, bool& disconnect)>;
    // A TLS record of an established session failed ("SSL Read Failed" or "SSL Write Failed", and the
    // library's reason); raised once for the connection, which is then closed.
    using TSslFailedEvent =
        std::function<void(TSslSocket* sender, const std::string& failure, const std::string& reason)>;

    explicit TSslSocket(QObject* owner = nullptr);
    ~TSslSocket() override;

    // Read by Connect and Listen: "tcp" or "udp"; the remote (Connect) or listening (Listen) address and
    // port; the local address and port a connecting socket binds to; the family.
    std::string Proto = "tcp";
    std::string Addr;
    std::string Port;
    std::string LocalAddr = "0.0.0.0";
    std::string LocalPort = "0";
    TSocketFamily SocketFamily = sfIPv4;
    // No other socket may bind the same address and port while this one listens.
    bool ExclusiveAddr = false;
    // Applied when a TCP connection is made; time and interval in milliseconds.
    TKeepAliveMode KeepAliveOnOff = keepAliveOff;
    int KeepAliveTime = 0;
    int KeepAliveInterval = 0;
    TNetLogger* NetLogger = nullptr;
    TNetActivityCounter Counter;
    // For TLS: the host names whose certificates are acceptable, and the server name of the handshake.
    std::vector<std::string> SslAcceptableHosts;
    std::string SslServerName;
    // Enabled inside OnSessionConnected, TLS starts as soon as that handler returns.
    bool SslEnable = false;
    TSslMode SslMode = sslModeClient;
    TSslContext* SslContext = nullptr;
    // Milliseconds a handshake may take; one that runs out fails as any failed handshake.
    int SslHandshakeTimeout = 30000;
    TSslCliGetSessionEvent OnSslCliGetSession;
    TSslCliNewSessionEvent OnSslCliNewSession;
    TSslVerifyPeerEvent OnSslVerifyPeer;
    TSslHandshakeDoneEvent OnSslHandshakeDone;
    TSslFailedEvent OnSslFailed;

    TSessionEvent OnSessionConnected;
    TSessionEvent OnSessionClosed;
    TSessionEvent OnDataAvailable;
    TSessionEvent OnDataSent;
    TSessionEvent OnDnsLookupDone;
    TBgExceptionEvent OnBgException;
    // Raised wherever such lines are dropped: a refused send, a close, an abort, the socket's end.
    TLinesDroppedEvent OnLinesDropped;

    // TCP: starts connecting; the result arrives in OnSessionConnected, and a failed connect is also
    // reported as closed. UDP: binds at once. Raises ESocketException when nothing could be started.
    void Connect();
    // UDP only: binds to Addr and Port and receives from anyone.
    void Listen();
    // TCP: closes after the queued bytes have gone; OnSessionClosed follows. UDP: closes at once.
    void Close();
    // Closes from the event loop, after the running handler has returned.
    void CloseDelayed();
    // Drops the connection at once, queued bytes included; OnSessionClosed follows with the error given.
    void Abort(std::uint16_t error);

    TSocketState State() const { return state; }
    bool IsUdp() const;
    // Whether the socket is open on an IPv6 address.
    bool IsIPv6() const;
    std::uint16_t LastError() const { return lastError; }
    // The connection is ending, or ended, because the peer closed its TLS session; until the next one.
    bool SessionEndedByPeer() const { return sessionEndedByPeer; }

    // One line: the bytes queued (TCP), or -1 when the socket cannot send; LastError tells why. A connection
    // that the system already knows to have failed takes nothing and closes.
    int Send(const std::string& data);
    // Hands the bytes of the sends so far to the system now, not once control is back in the event loop.
    void Flush();
    // One datagram to the address given; its length, or -1.
    int SendTo(const sockaddr_in& to, const std::string& data);
    int SendTo(const sockaddr_in6& to, const std::string& data);
    // Up to size bytes; 0 when nothing waits.
    int Receive(char* buffer, int size);
    // One datagram of up to size bytes (the rest of a longer one is lost) and its sender.
    int ReceiveFrom(char* buffer, int size, sockaddr_in& from);
    int ReceiveFrom(char* buffer, int size, sockaddr_in6& from);
    // Bytes of sends that have not left yet: those not handed to the system and those it holds unsent.
    // Bytes on their way to the peer are not among them. The system is asked once a send time (until
    // the next Flush), at the first question or the first send.
    std::int64_t BufferedByteCount();
    // The lines of this connection found delivered (acknowledged by the peer) since the last call.
    std::int64_t TakeDeliveredLines();

    int ReceiveBufferSize() const;
    int SendBufferSize() const;
    // The system buffer is set to the size given when it is smaller, and never lowered.
    void RaiseReceiveBuffer(int leastSize);
    void RaiseSendBuffer(int leastSize);

    std::string GetPeerAddr() const;
    std::string GetPeerPort() const;
    std::string GetLocalAddr() const;
    std::string GetLocalPort() const;
    // The system's descriptor, -1 while closed.
    qintptr Handle() const;

    // Looks the host name up without blocking; OnDnsLookupDone follows with 0 or an error code, and
    // DnsResult then holds the addresses of the socket's family, the preferred family first.
    void DnsLookup(const std::string& host);
    // Raises OnDnsLookupDone with 10004 before it returns, when a lookup was running.
    void CancelDnsLookup();
    std::vector<std::string> DnsResult;

    // The TLS session of the connection, from the start of its handshake until the socket closes.
    const TSslLayer* Ssl() const { return tls.get(); }

protected:
    // Takes over a connection accepted by a server.
    void adoptAccepted(QTcpSocket* accepted);
    // Raises an event under the exception guard.
    void raise(const TSessionEvent& event, std::uint16_t error);
    void logSocket(TLogOption option, const std::string& line);
    // Starts the handshake over the open connection, in the mode and with the context set.
    void startTls();
    // Tells the lines the connection still holds as lost with the socket. A derived socket calls it in its
    // own destructor, so that OnLinesDropped meets the socket while it is still of its own kind.
    void dropUnsentOfFreedSocket();

private:
    friend class TSslLayer;

    void connectTcp();
    void openUdp(bool listening);
    void wireTcp(QTcpSocket* tcp);
    void onTcpConnected();
    void onTcpError(QAbstractSocket::SocketError error);
    void onTcpDisconnected();
    void onReadyRead();
    void onWriterDrained();
    // The system has failed the connection (errno): it ends as when the peer had reset it.
    void connectionFailed(int error);
    void finishSession(std::uint16_t error);
    // Ends a close once every byte has left and the peer has acknowledged it, else looks again shortly.
    void closeOnceAcknowledged();
    // Lets go of the bytes queued that the system has not taken, telling of the lines among them.
    void dropUnsent(const std::string& reason);
    void tellDropped(std::int64_t lines, const std::string& reason);
    // The peer's close notification ended the TLS session: the connection closes, our close notification
    // first. What the peer has not acknowledged when it ends is told then.
    void sessionClosedByPeer();
    // Why the lines still held when the connection ends were not delivered.
    std::string endReason() const;
    // Raises an event of the owner's, or holds it for the event loop while Send or Flush runs.
    void raiseOwnerEvent(std::function<void()> event);
    void raiseHeldEvents();
    // Gives the owner one more read of what is left; false when nothing is left or nothing was taken.
    bool deliverRemainder();
    void scheduleDataAvailable();
    void applyKeepAlive();
    void dropTransport();
    void guarded(const std::function<void()>& work);
    int readTransport(char* buffer, int size);
    std::int64_t availableBytes() const;
    int writeTransport(const std::string& data);
    // The TLS records of the connection and the lines among them (ssl_socket_records.cpp).
    int writeRecords(const std::string& data);
    void queueRecords(const char* records, int size);
    void recordsTaken(qint64 bytes);
    std::int64_t recordsWaiting();
    void flushRecords();
    int bufferSize(int option) const;
    void raiseBuffer(int option, int leastSize);
    int failWith(std::uint16_t error);
    int sendDatagram(const QHostAddress& host, std::uint16_t port, const std::string& data);
    void raiseSslCliGetSession(SSL_SESSION*& resumed, bool& freeSession);
    bool raiseSslCliNewSession(SSL_SESSION* given, bool reused);
    void raiseSslVerifyPeer(int& ok, X509* cert);
    void raiseSslHandshakeDone(std::uint16_t error);
    void raiseSslFailed(const std::string& failure, const std::string& reason);

    QAbstractSocket* transport = nullptr;
    std::unique_ptr<TSslLayer> tls;
    TSocketWriter* writer = nullptr;
    TSocketState state = sockClosed;
    std::uint16_t lastError = 0;
    std::uint16_t closeError = 0;
    unsigned lookupGeneration = 0;
    bool lookupRunning = false;
    unsigned session = 0; // counts connections, so a late close timer never hits a newer one
    bool dataEventQueued = false;
    bool finishQueued = false;
    bool closeWhenDrained = false; // a close waits for the queued bytes and their acknowledgement
    bool closeTimedOut = false;    // the peer took too little for the close to finish in time
    bool sessionEndedByPeer = false;
    bool writing = false; // inside Send or Flush
    std::vector<std::function<void()>> heldEvents;
    QTimer* acknowledgementLook = nullptr; // of a close waiting for the peer's acknowledgement
    // TLS records of a burst gather in the Qt socket's buffer until the flush; the bytes before them are
    // what the send limit looks at.
    bool tlsBurstOpen = false;
    std::int64_t tlsUntakenBeforeBurst = 0;
};
