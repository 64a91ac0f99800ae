/*
 * Runs a multi-host TCP server: ValidateHosts checks the bindings and loads one TLS context per
 * TLS port, MultiListen opens a QTcpServer per enabled port, and each accepted socket becomes a
 * TSocketClient that the server owns, with TLS set up from its host's context. Clients stay in a
 * list from acceptance until their close event, when OnClientDisconnect runs and the client is
 * freed later by the event loop. User callbacks run through guarded, which hands any thrown
 * exception to OnBgException and may close the client. MultiListen validates first when no
 * successful validation has been done.
 */
#include "netpack/socket_server.h"

#include "helpers/general.h"
#include "netpack/ocsp_stapler.h"
#include "netpack/server_tls_host.h"
#include "netpack/socket_errors.h"
#include "netpack/ssl_context.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

TSocketClient::~TSocketClient()
{
    dropUnsentOfFreedSocket();
}

TSslSocketServer::TSslSocketServer(QObject* owner) : TNetWndControl(owner)
{
}

TSslSocketServer::~TSslSocketServer()
{
    // Listeners and staplers go first, so no new connection arrives while the clients are deleted.
    MultiClose();
    for (TSocketClient* client : clients) {
        // The close callback is cleared so that deleting a client does not call clientClosed,
        // which would erase from the list being walked.
        client->OnSessionClosed = nullptr;
        delete client;
    }
}

std::string TSslSocketServer::ValidateHosts(bool stopAtFirst, bool noExceptions, bool acceptSelfSigned)
{
    // Cleared first, so a failed validation never leaves an earlier success standing.
    hostsValidated = false;
    std::string errors =
        NetHosts.empty() ? std::string("No Server Hosts Specified") : ValidateNetHosts(NetHosts, stopAtFirst);
    // TLS hosts are loaded only when there are hosts and, with stopAtFirst, only if the bindings
    // had no error.
    if (!NetHosts.empty() && (errors.empty() || !stopAtFirst)) {
        const std::string tlsErrors = loadTlsHosts(stopAtFirst, acceptSelfSigned);
        if (!tlsErrors.empty()) {
            // Errors from both steps are joined one per line with CR LF.
            errors += (errors.empty() ? "" : "\r\n") + tlsErrors;
        }
    }
    hostsValidated = errors.empty();
    if (!errors.empty() && !noExceptions) {
        throw ESocketException(errors, sockErrInvalidArgument);
    }
    return errors;
}

std::string TSslSocketServer::loadTlsHosts(bool stopAtFirst, bool acceptSelfSigned)
{
    // Staplers point into the old contexts, so they go before the contexts are replaced.
    staplers.clear();
    hostContexts.clear();
    // One slot per host, null where the host is disabled, has no TLS port, or failed to load.
    hostContexts.resize(NetHosts.size());
    const TServerTlsOptions options{DHParams, RootCA, acceptSelfSigned};
    std::string errors;
    for (std::size_t index = 0; index < NetHosts.size(); ++index) {
        TNetHost& host = NetHosts[index];
        if (!host.HostEnabled || host.BindSslPort <= 0) {
            continue;
        }
        auto context = std::make_unique<TSslContext>();
        context->NetLogger = NetLogger;
        // A failed host keeps its null slot, which MultiListen reports as no certificate loaded.
        const std::string error = LoadTlsHost(host, static_cast<int>(index), options, *context);
        if (error.empty()) {
            hostContexts[index] = std::move(context);
            continue;
        }
        errors += (errors.empty() ? "" : "\r\n") + error;
        if (stopAtFirst) {
            break;
        }
    }
    return errors;
}

std::string TSslSocketServer::MultiListen()
{
    if (!hostsValidated) {
        // Validates without stopping or throwing, and without accepting self-signed certificates.
        const std::string errors = ValidateHosts(false, true, false);
        if (!errors.empty()) {
            return errors;
        }
    }
    std::string errors;
    for (std::size_t index = 0; index < NetHosts.size(); ++index) {
        const TNetHost& host = NetHosts[index];
        if (!host.HostEnabled) {
            continue;
        }
        for (const bool ssl : {false, true}) {
            const int port = ssl ? host.BindSslPort : host.BindNonPort;
            // A port already listening is skipped, so calling MultiListen again only starts
            // listeners that failed before or are new.
            const bool running =
                std::any_of(listeners.begin(), listeners.end(), [&](const TListener& listener) {
                    return listener.hostIndex == static_cast<int>(index) && listener.ssl == ssl;
                });
            if (port <= 0 || running) {
                continue;
            }
            // A TLS port without a loaded context is reported rather than opened, so no client is
            // accepted without a certificate.
            if (ssl && (index >= hostContexts.size() || !hostContexts[index])) {
                errors += (errors.empty() ? "" : "\r\n") + std::string("Host #") + std::to_string(index) +
                          " No SSL Certificate Loaded for " + HostPortText(host.BindIpAddr, std::to_string(port));
                continue;
            }
            auto* server = new QTcpServer(this);
            if (!server->listen(QHostAddress(QString::fromStdString(host.BindIpAddr)),
                                static_cast<quint16>(port))) {
                const std::uint16_t error = SocketErrorFromQt(server->serverError());
                errors += (errors.empty() ? "" : "\r\n") + std::string("Host #") + std::to_string(index) +
                          " Failed to Listen on " + HostPortText(host.BindIpAddr, std::to_string(port)) +
                          " - " + SocketErrorText(error);
                delete server;
                continue;
            }
            listeners.push_back({server, static_cast<int>(index), ssl});
            // A copy, captured by the lambda, so the handler never points into the vector, which
            // may reallocate.
            const TListener listener = listeners.back();
            connect(server, &QTcpServer::newConnection, this, [this, listener] { acceptPending(listener); });
            log(loWsockInfo, "Listening on " + HostPortText(host.BindIpAddr, std::to_string(port)) +
                                 (ssl ? " (SSL)" : ""));
            if (ssl && OcspSrvStapling) {
                startStapling(static_cast<int>(index));
            }
        }
    }
    return errors;
}

void TSslSocketServer::startStapling(int hostIndex)
{
    // Called only for a host whose context MultiListen found present.
    SSL_CTX* ctx = hostContexts[static_cast<std::size_t>(hostIndex)]->Handle();
    staplers.push_back(std::make_unique<TOcspStapler>(ctx, "Host #" + std::to_string(hostIndex), NetLogger, this));
    staplers.back()->Start();
}

void TSslSocketServer::MultiClose()
{
    staplers.clear();
    for (const TListener& listener : listeners) {
        listener.server->close();
        listener.server->deleteLater();
    }
    listeners.clear();
}

TSocketState TSslSocketServer::State() const
{
    return listeners.empty() ? sockClosed : sockListening;
}

std::string TSslSocketServer::ListenStates() const
{
    std::string states;
    for (const TListener& listener : listeners) {
        const std::string address = listener.server->serverAddress().toString().toStdString();
        states += (states.empty() ? "" : "\r\n") + std::string("Listening on ") +
                  HostPortText(address, std::to_string(listener.server->serverPort())) +
                  (listener.ssl ? " (SSL)" : "");
    }
    return states;
}

TSocketClient* TSslSocketServer::Client(int index) const
{
    return index >= 0 && index < ClientCount() ? clients[static_cast<std::size_t>(index)] : nullptr;
}

void TSslSocketServer::acceptPending(const TListener& listener)
{
    // Drains every pending connection, since one newConnection signal may stand for several.
    while (QTcpSocket* accepted = listener.server->nextPendingConnection()) {
        auto* client = new TSocketClient(this);
        client->NetLogger = NetLogger;
        client->Banner = Banner;
        client->HostIndex = listener.hostIndex;
        client->SslPort = listener.ssl;
        if (listener.ssl) {
            // TLS settings go on before the socket is adopted; the handshake itself starts only
            // below.
            prepareTls(client, listener.hostIndex);
        }
        client->adoptAccepted(accepted);
        client->PeerAddr = client->GetPeerAddr();
        client->PeerPort = client->GetPeerPort();
        client->OnSessionClosed = [this](TSslSocket* sender, std::uint16_t error) {
            clientClosed(static_cast<TSocketClient*>(sender), error);
        };
        client->OnBgException = OnBgException;
        guarded(client, [&] {
            if (OnClientCreate) {
                OnClientCreate(this, client);
            }
        });
        clients.push_back(client);
        log(loWsockInfo, "Client connected from " + HostPortText(client->PeerAddr, client->PeerPort));
        guarded(client, [&] {
            if (OnClientConnect) {
                OnClientConnect(this, client, 0);
            }
        });
        // A handler that closed or dropped the client leaves it unstarted: no banner and no
        // handshake.
        if (client->State() != sockConnected) {
            continue;
        }
        // The new client is already counted, so with MaxClients 2 the third connection finds
        // ClientCount 3 and is turned away.
        if (MaxClients > 0 && ClientCount() > MaxClients) {
            if (!client->SslPort) {
                client->Send(BannerTooBusy + "\r\n");
            }
            client->Close();
        } else if (client->SslPort) {
            client->startTls();
        } else if (!client->Banner.empty()) {
            client->Send(client->Banner + "\r\n");
        }
    }
}

void TSslSocketServer::prepareTls(TSocketClient* client, int hostIndex)
{
    client->SslEnable = true;
    client->SslMode = sslModeServer;
    client->SslContext = hostContexts[static_cast<std::size_t>(hostIndex)].get();
    client->SslHandshakeTimeout = SslHandshakeTimeout;
    client->OnSslHandshakeDone = [this](TSslSocket* sender, std::uint16_t error, X509* peerCert, bool& disconnect) {
        clientHandshakeDone(static_cast<TSocketClient*>(sender), error, peerCert, disconnect);
    };
}

void TSslSocketServer::clientHandshakeDone(TSocketClient* client, std::uint16_t error, X509* peerCert,
                                           bool& disconnect)
{
    if (OnSslHandshakeDone) {
        OnSslHandshakeDone(client, error, peerCert, disconnect);
    }
    // On a TLS port the banner waits for a handshake that succeeded and that the handler did not
    // reject.
    if (error == 0 && !disconnect && client->State() == sockConnected && !client->Banner.empty()) {
        client->Send(client->Banner + "\r\n");
    }
}

void TSslSocketServer::clientClosed(TSocketClient* client, std::uint16_t error)
{
    // No client is passed, so an exception here is reported but never closes the client, which is
    // closing already.
    guarded(nullptr, [&] {
        if (OnClientDisconnect) {
            OnClientDisconnect(this, client, error);
        }
    });
    // Removed before freeing; deleteLater lets the socket finish the call that raised this event.
    clients.erase(std::remove(clients.begin(), clients.end(), client), clients.end());
    client->deleteLater();
}

void TSslSocketServer::DisconnectClient(TSocketClient* client)
{
    // Only a client still in the list is aborted, so one already closed is ignored.
    if (std::find(clients.begin(), clients.end(), client) != clients.end()) {
        client->Abort(sockErrConnectionAborted);
    }
}

void TSslSocketServer::guarded(TSocketClient* client, const std::function<void()>& work)
{
    try {
        work();
        return;
    } catch (const std::exception& error) {
        // canClose starts true; the handler may set it false to keep the client open.
        bool canClose = true;
        try {
            if (OnBgException) {
                OnBgException(this, error, canClose);
            }
        } catch (...) {
            // A failing exception handler changes nothing: the client is still closed.
        }
        if (canClose && client) {
            client->Close();
        }
    }
}

void TSslSocketServer::log(TLogOption option, const std::string& line)
{
    if (NetLogger) {
        NetLogger->DoLogMsg(this, option, line);
    }
}
