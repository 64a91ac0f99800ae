#pragma once

#include "netpack/net_host.h"
#include "netpack/net_logger.h"
#include "netpack/net_wnd_control.h"
#include "netpack/ssl_security.h"
#include "netpack/ssl_socket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTcpServer;
class TOcspStapler;
class TSslCertSupplier;
class TSslContext;

// A connection accepted by a TSslSocketServer; the server owns it and frees it after its disconnect event.
class TSocketClient : public TSslSocket
{
    Q_OBJECT

public:
    explicit TSocketClient(QObject* owner = nullptr) : TSslSocket(owner) {}
    // A client freed with its server tells its lost lines as a client, whose address they name.
    ~TSocketClient() override;

    // Sent with CR LF once the client is accepted; empty sends nothing.
    std::string Banner;
    // The peer as the server saw it when it accepted the client.
    std::string PeerAddr;
    std::string PeerPort;
    // The binding it came in on, and whether that was the host's TLS port.
    int HostIndex = 0;
    bool SslPort = false;

private:
    friend class TSslSocketServer;
};

// A TCP server listening on every binding of NetHosts at once. Nothing is opened before MultiListen.
// A client accepted beyond MaxClients (0: no limit) gets BannerTooBusy with CR LF and is closed; on a
// TLS port, which never carries clear text, it is closed without a word.
// A TLS port serves the certificate its host validation loaded; its clients start their handshake as
// soon as OnClientConnect has returned, and a failed handshake closes them.
class TSslSocketServer : public TNetWndControl
{
    Q_OBJECT

public:
    using TClientEvent = std::function<void(TSslSocketServer* server, TSocketClient* client)>;
    using TClientStateEvent =
        std::function<void(TSslSocketServer* server, TSocketClient* client, std::uint16_t error)>;

    explicit TSslSocketServer(QObject* owner = nullptr);
    ~TSslSocketServer() override;

    TNetHosts NetHosts;
    int MaxClients = 0;
    std::string Banner;
    std::string BannerTooBusy = "Server Too Busy";
    TNetLogger* NetLogger = nullptr;

    // TLS settings of the TLS ports.
    bool SslEnable = false;
    TSslMode SslMode = sslModeServer;
    std::string RootCA;
    std::string DHParams;
    bool SslCertAutoRenew = false;
    int CertExpireDays = 30;
    QObject* SslCertSupplier = nullptr;
    // Staple the OCSP status of each TLS port's certificate, from the responder it names, to handshakes.
    bool OcspSrvStapling = false;
    // Milliseconds a client has for its handshake before it is closed.
    int SslHandshakeTimeout = 30000;

    TClientEvent OnClientCreate;
    TClientStateEvent OnClientConnect;
    TClientStateEvent OnClientDisconnect;
    TSslSocket::TBgExceptionEvent OnBgException;
    TSslSocket::TSslHandshakeDoneEvent OnSslHandshakeDone;

    // Checks NetHosts and loads the certificates of TLS ports; the errors as text, empty when all are
    // valid. Unless noExceptions, errors raise ESocketException instead. A self-signed certificate is an
    // error unless acceptSelfSigned.
    std::string ValidateHosts(bool stopAtFirst, bool noExceptions, bool acceptSelfSigned);
    // True after a validation that found no error.
    bool HostsValidated() const { return hostsValidated; }
    // Listens on every port of every enabled host; the errors as text, empty when every listener started.
    std::string MultiListen();
    void MultiClose();
    // sockListening while any listener runs, else sockClosed.
    TSocketState State() const;
    // One line per listener: "Listening on 127.0.0.1:514", with " (SSL)" for a TLS port.
    std::string ListenStates() const;

    int ClientCount() const { return static_cast<int>(clients.size()); }
    TSocketClient* Client(int index) const;
    // Drops the client at once; its disconnect event, error 10053, is raised before this returns.
    void DisconnectClient(TSocketClient* client);

private:
    struct TListener
    {
        QTcpServer* server = nullptr;
        int hostIndex = 0;
        bool ssl = false;
    };

    void acceptPending(const TListener& listener);
    void startStapling(int hostIndex);
    std::string loadTlsHosts(bool stopAtFirst, bool acceptSelfSigned);
    void prepareTls(TSocketClient* client, int hostIndex);
    void clientHandshakeDone(TSocketClient* client, std::uint16_t error, X509* peerCert, bool& disconnect);
    void clientClosed(TSocketClient* client, std::uint16_t error);
    void guarded(TSocketClient* client, const std::function<void()>& work);
    void log(TLogOption option, const std::string& line);

    std::vector<TListener> listeners;
    std::vector<TSocketClient*> clients;
    bool hostsValidated = false;
    // The server context of each host's TLS port, by host index; none for a host without one.
    std::vector<std::unique_ptr<TSslContext>> hostContexts;
    // One for each TLS port that listens while stapling is on.
    std::vector<std::unique_ptr<TOcspStapler>> staplers;
};
