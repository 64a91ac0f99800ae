#include "netpack/ssl_socket.h"

#include "netpack/dns_lookup.h"
#include "netpack/net_address.h"
#include "netpack/socket_errors.h"
#include "netpack/ssl_layer.h"
#include "netpack/socket_writer.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// A connection whose peer takes nothing more is dropped this long after a close was asked for.
constexpr int closeGraceMsecs = 5000;
// The longest keep-alive idle time and probe interval the system takes; a longer one is cut to it.
constexpr int longestKeepAliveSecs = 32767;
// What a connection holds of received bytes beyond the kernel: a few of the owner's 2048-byte reads.
// A peer that sends faster than the owner reads is then held back by the kernel's receive window.
constexpr qint64 readBufferBytes = 4 * 2048;

std::uint16_t parsePort(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    const std::string digits = first == std::string::npos ? std::string() : text.substr(first);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(digits) > 65535) {
        throw ESocketException("Invalid port: \"" + text + "\"", sockErrInvalidArgument);
    }
    return static_cast<std::uint16_t>(std::stoi(digits));
}

bool wantsIPv6(TSocketFamily family, const std::string& remote)
{
    if (family == sfIPv6 || family == sfAnyIPv6) {
        return true;
    }
    TSocketFamily remoteFamily = sfAny;
    return family == sfAny && IsIpAddress(remote, &remoteFamily) && remoteFamily == sfIPv6;
}

QHostAddress bindAddress(const std::string& local, bool ipv6)
{
    if (local.empty() || local == "0.0.0.0" || local == "::") {
        return QHostAddress(ipv6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4);
    }
    QHostAddress address;
    if (!IsIpAddress(local) || !address.setAddress(QString::fromStdString(local))) {
        throw ESocketException("Invalid local address: \"" + local + "\"", sockErrAddressNotAvailable);
    }
    return address;
}

QAbstractSocket::NetworkLayerProtocol layerOf(TSocketFamily family)
{
    switch (family) {
    case sfIPv4:
        return QAbstractSocket::IPv4Protocol;
    case sfIPv6:
        return QAbstractSocket::IPv6Protocol;
    default:
        return QAbstractSocket::AnyIPProtocol;
    }
}

std::string hostText(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol) {
        return QHostAddress(ipv4).toString().toStdString();
    }
    return address.toString().toStdString();
}

} // namespace

TSslSocket::TSslSocket(QObject* owner)
    : TNetWndControl(owner),
      writer(new TSocketWriter(
          this, [this] { onWriterDrained(); }, [this](int error) { onWriterFailed(error); }))
{
}

TSslSocket::~TSslSocket()
{
    tls.reset();
    if (transport) {
        transport->disconnect(this);
        delete transport;
    }
}

bool TSslSocket::IsUdp() const
{
    return Proto == "udp";
}

bool TSslSocket::IsIPv6() const
{
    return transport && transport->localAddress().protocol() == QAbstractSocket::IPv6Protocol;
}

void TSslSocket::Connect()
{
    if (state != sockClosed) {
        throw ESocketException("Socket is already open", sockErrInvalidArgument);
    }
    lastError = 0;
    closeError = 0;
    if (IsUdp()) {
        openUdp(false);
    } else if (Proto == "tcp") {
        connectTcp();
    } else {
        throw ESocketException("Unknown protocol: \"" + Proto + "\"", sockErrInvalidArgument);
    }
}

void TSslSocket::Listen()
{
    if (!IsUdp()) {
        throw ESocketException("Only udp sockets listen alone; tcp uses the socket server",
                               sockErrInvalidArgument);
    }
    if (state != sockClosed) {
        throw ESocketException("Socket is already open", sockErrInvalidArgument);
    }
    lastError = 0;
    openUdp(true);
}

void TSslSocket::connectTcp()
{
    const std::uint16_t remotePort = parsePort(Port);
    const std::uint16_t localPort = parsePort(LocalPort);
    const bool ipv6 = wantsIPv6(SocketFamily, Addr);
    auto* tcp = new QTcpSocket(this);
    transport = tcp;
    ++session;
    wireTcp(tcp);
    const bool anyLocal = LocalAddr.empty() || LocalAddr == "0.0.0.0" || LocalAddr == "::";
    if (!anyLocal || localPort != 0) {
        if (!tcp->bind(bindAddress(LocalAddr, ipv6), localPort)) {
            const std::uint16_t error = SocketErrorFromQt(tcp->error());
            dropTransport();
            throw ESocketException(
                "Cannot bind to " + LocalAddr + ":" + LocalPort + " - " + SocketErrorText(error), error);
        }
    }
    state = sockConnecting;
    logSocket(loWsockInfo, "Connecting to " + Addr + ":" + Port);
    tcp->connectToHost(QString::fromStdString(Addr), remotePort, QIODevice::ReadWrite, layerOf(SocketFamily));
}

void TSslSocket::openUdp(bool listening)
{
    const std::string& address = listening ? Addr : LocalAddr;
    const std::uint16_t port = parsePort(listening ? Port : LocalPort);
    const bool ipv6 =
        listening ? wantsIPv6(SocketFamily, Addr) || IsIPv6Address(Addr) : wantsIPv6(SocketFamily, Addr);
    auto* udp = new QUdpSocket(this);
    transport = udp;
    ++session;
    const auto mode = ExclusiveAddr ? QAbstractSocket::DontShareAddress : QAbstractSocket::DefaultForPlatform;
    if (!udp->bind(bindAddress(address, ipv6), port, mode)) {
        const std::uint16_t error = SocketErrorFromQt(udp->error());
        dropTransport();
        throw ESocketException(
            "Cannot bind to " + address + ":" + std::to_string(port) + " - " + SocketErrorText(error), error);
    }
    connect(udp, &QUdpSocket::readyRead, this, &TSslSocket::onReadyRead);
    state = listening ? sockListening : sockConnected;
    Counter.SetConnected();
}

void TSslSocket::wireTcp(QTcpSocket* tcp)
{
    tcp->setReadBufferSize(readBufferBytes);
    connect(tcp, &QTcpSocket::connected, this, &TSslSocket::onTcpConnected);
    connect(tcp, &QTcpSocket::errorOccurred, this, &TSslSocket::onTcpError);
    connect(tcp, &QTcpSocket::disconnected, this, &TSslSocket::onTcpDisconnected);
    connect(tcp, &QTcpSocket::readyRead, this, &TSslSocket::onReadyRead);
}

void TSslSocket::adoptAccepted(QTcpSocket* accepted)
{
    Proto = "tcp";
    accepted->setParent(this);
    transport = accepted;
    ++session;
    wireTcp(accepted);
    writer->Attach(static_cast<int>(accepted->socketDescriptor()));
    state = sockConnected;
    Counter.SetConnected();
    // Bytes that came with the connection wait for the owner's first look.
    if (accepted->bytesAvailable() > 0) {
        scheduleDataAvailable();
    }
}

void TSslSocket::onTcpConnected()
{
    if (state != sockConnecting) {
        return;
    }
    state = sockConnected;
    writer->Attach(static_cast<int>(transport->socketDescriptor()));
    Counter.SetConnected();
    closeProbe.Watch(Handle());
    guarded([this] { applyKeepAlive(); });
    logSocket(loWsockInfo, "Connected to " + GetPeerAddr() + ":" + GetPeerPort());
    raise(OnSessionConnected, 0);
    if (SslEnable && state == sockConnected) {
        startTls();
    }
}

void TSslSocket::onTcpError(QAbstractSocket::SocketError socketError)
{
    std::uint16_t error = SocketErrorFromQt(socketError);
    if (state == sockConnecting) {
        lastError = error;
        logSocket(loWsockErr, "Connection failed - " + SocketErrorText(error));
        dropTransport();
        state = sockClosed;
        raise(OnSessionConnected, error);
        if (state == sockClosed) {
            raise(OnSessionClosed, error);
        }
        return;
    }
    if (socketError == QAbstractSocket::RemoteHostClosedError && closeProbe.ResetByPeer()) {
        error = sockErrConnectionReset;
    }
    if (error != 0) {
        lastError = error;
        closeError = error;
    }
    if (transport && transport->state() == QAbstractSocket::UnconnectedState) {
        onTcpDisconnected();
    }
}

void TSslSocket::onTcpDisconnected()
{
    closeProbe.Release();
    if (state == sockClosed || finishQueued) {
        return;
    }
    state = sockClosing;
    finishQueued = true;
    // Closed from the event loop, so that a handler never sees its socket close under it.
    const unsigned closing = session;
    QTimer::singleShot(0, this, [this, closing] {
        if (closing == session) {
            finishSession(closeError);
        }
    });
}

void TSslSocket::finishSession(std::uint16_t error)
{
    finishQueued = false;
    if (state == sockClosed) {
        return;
    }
    if (tls) {
        tls->TransportClosed();
    }
    // What the peer sent before it closed is still delivered, one read for each pass of the event loop,
    // so that timers and other sockets keep their turn.
    if (deliverRemainder()) {
        finishQueued = true;
        const unsigned closing = session;
        QTimer::singleShot(0, this, [this, closing, error] {
            if (closing == session) {
                finishSession(error);
            }
        });
        return;
    }
    dropTransport();
    state = sockClosed;
    ++session;
    logSocket(error ? loWsockErr : loWsockInfo, "Closed" + (error ? " - " + SocketErrorText(error) : ""));
    raise(OnSessionClosed, error);
}

bool TSslSocket::deliverRemainder()
{
    if (!transport || !OnDataAvailable || availableBytes() <= 0) {
        return false;
    }
    const qint64 before = availableBytes();
    raise(OnDataAvailable, 0);
    // Once the owner stops taking bytes the rest is dropped.
    return transport && availableBytes() > 0 && availableBytes() < before;
}

void TSslSocket::Close()
{
    if (state == sockClosed || finishQueued) {
        return;
    }
    if (IsUdp()) {
        dropTransport();
        state = sockClosed;
        ++session;
        return;
    }
    if (state == sockConnecting) {
        dropTransport();
        state = sockClosing;
        onTcpDisconnected();
        return;
    }
    if (state == sockClosing) {
        return;
    }
    state = sockClosing;
    const unsigned closing = session;
    QTimer::singleShot(closeGraceMsecs, this, [this, closing] {
        if (closing == session && transport) {
            transport->abort();
        }
    });
    if (tls) {
        tls->Shutdown();
    }
    writer->Flush();
    if (writer->Pending() > 0) {
        closeWhenDrained = true;
        return;
    }
    static_cast<QTcpSocket*>(transport)->disconnectFromHost();
}

void TSslSocket::CloseDelayed()
{
    const unsigned closing = session;
    QTimer::singleShot(0, this, [this, closing] {
        if (closing == session) {
            Close();
        }
    });
}

void TSslSocket::Abort(std::uint16_t error)
{
    if (state == sockClosed) {
        return;
    }
    dropTransport();
    state = sockClosed;
    finishQueued = false;
    ++session;
    raise(OnSessionClosed, error);
}

void TSslSocket::dropTransport()
{
    closeProbe.Release();
    writer->Detach();
    closeWhenDrained = false;
    if (!transport) {
        return;
    }
    tls.reset();
    transport->disconnect(this);
    transport->abort();
    // Qt may be inside one of this socket's signals; it is deleted once that has returned.
    transport->deleteLater();
    transport = nullptr;
}

int TSslSocket::failWith(std::uint16_t error)
{
    lastError = error;
    return -1;
}

int TSslSocket::Send(const std::string& data)
{
    if (state != sockConnected || !transport || IsUdp()) {
        return failWith(sockErrNotConnected);
    }
    return writeTransport(data);
}

int TSslSocket::writeTransport(const std::string& data)
{
    if (tls) {
        if (tls->Write(data.data(), static_cast<int>(data.size())) < 0) {
            return failWith(sockErrNotConnected);
        }
        // Into the system at once: Qt drops what it still holds when the peer's close is read first.
        static_cast<QTcpSocket*>(transport)->flush();
    } else {
        writer->Write(data.data(), data.size());
    }
    Counter.LastSendTick = TickNow();
    return static_cast<int>(data.size());
}

int TSslSocket::SendTo(const sockaddr_in& to, const std::string& data)
{
    return sendDatagram(SockAddrHost(to), ntohs(to.sin_port), data);
}

int TSslSocket::SendTo(const sockaddr_in6& to, const std::string& data)
{
    return sendDatagram(SockAddrHost(to), ntohs(to.sin6_port), data);
}

int TSslSocket::sendDatagram(const QHostAddress& host, std::uint16_t port, const std::string& data)
{
    auto* udp = qobject_cast<QUdpSocket*>(transport);
    if (!udp || (state != sockConnected && state != sockListening)) {
        return failWith(sockErrNotConnected);
    }
    const qint64 written = udp->writeDatagram(data.data(), static_cast<qint64>(data.size()), host, port);
    if (written < 0) {
        return failWith(SocketErrorFromQt(udp->error()));
    }
    Counter.LastSendTick = TickNow();
    if (OnDataSent) {
        const unsigned current = session;
        QTimer::singleShot(0, this, [this, current] {
            if (current == session) {
                raise(OnDataSent, 0);
            }
        });
    }
    return static_cast<int>(written);
}

int TSslSocket::Receive(char* buffer, int size)
{
    if (!transport || IsUdp()) {
        return failWith(sockErrNotConnected);
    }
    return readTransport(buffer, size);
}

int TSslSocket::readTransport(char* buffer, int size)
{
    const qint64 count = tls ? tls->Read(buffer, size) : transport->read(buffer, size);
    if (count > 0) {
        Counter.LastRecvTick = TickNow();
    }
    return static_cast<int>(count);
}

int TSslSocket::ReceiveFrom(char* buffer, int size, sockaddr_in& from)
{
    sockaddr_in6 sender{};
    const int count = ReceiveFrom(buffer, size, sender);
    if (count >= 0) {
        StoreSockAddr(from, SockAddrHost(sender), ntohs(sender.sin6_port));
    }
    return count;
}

int TSslSocket::ReceiveFrom(char* buffer, int size, sockaddr_in6& from)
{
    auto* udp = qobject_cast<QUdpSocket*>(transport);
    if (!udp) {
        return failWith(sockErrNotConnected);
    }
    if (!udp->hasPendingDatagrams()) {
        return 0;
    }
    QHostAddress host;
    quint16 port = 0;
    const qint64 count = udp->readDatagram(buffer, size, &host, &port);
    if (count < 0) {
        return failWith(SocketErrorFromQt(udp->error()));
    }
    StoreSockAddr(from, host, port);
    Counter.LastRecvTick = TickNow();
    return static_cast<int>(count);
}

std::int64_t TSslSocket::BufferedByteCount() const
{
    if (!transport || IsUdp()) {
        return 0;
    }
    return tls ? transport->bytesToWrite() : writer->Pending();
}

qintptr TSslSocket::Handle() const
{
    return transport ? transport->socketDescriptor() : -1;
}

int TSslSocket::bufferSize(int option) const
{
    const qintptr handle = Handle();
    int size = 0;
    socklen_t length = sizeof size;
    if (handle < 0 || ::getsockopt(static_cast<int>(handle), SOL_SOCKET, option, &size, &length) != 0) {
        return 0;
    }
    return size;
}

void TSslSocket::raiseBuffer(int option, int leastSize)
{
    const qintptr handle = Handle();
    if (handle < 0 || leastSize <= bufferSize(option)) {
        return;
    }
    ::setsockopt(static_cast<int>(handle), SOL_SOCKET, option, &leastSize, sizeof leastSize);
}

int TSslSocket::ReceiveBufferSize() const
{
    return bufferSize(SO_RCVBUF);
}

int TSslSocket::SendBufferSize() const
{
    return bufferSize(SO_SNDBUF);
}

void TSslSocket::RaiseReceiveBuffer(int leastSize)
{
    raiseBuffer(SO_RCVBUF, leastSize);
}

void TSslSocket::RaiseSendBuffer(int leastSize)
{
    raiseBuffer(SO_SNDBUF, leastSize);
}

void TSslSocket::applyKeepAlive()
{
    const qintptr handle = Handle();
    if (KeepAliveOnOff == keepAliveOff || handle < 0) {
        return;
    }
    const int fd = static_cast<int>(handle);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    if (KeepAliveOnOff == keepAliveCustom) {
        const int idleSecs = std::clamp(KeepAliveTime / 1000, 1, longestKeepAliveSecs);
        const int intervalSecs = std::clamp(KeepAliveInterval / 1000, 1, longestKeepAliveSecs);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSecs, sizeof idleSecs);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSecs, sizeof intervalSecs);
    }
}

std::string TSslSocket::GetPeerAddr() const
{
    return transport ? hostText(transport->peerAddress()) : std::string();
}

std::string TSslSocket::GetPeerPort() const
{
    return transport ? std::to_string(transport->peerPort()) : std::string();
}

std::string TSslSocket::GetLocalAddr() const
{
    return transport ? hostText(transport->localAddress()) : std::string();
}

std::string TSslSocket::GetLocalPort() const
{
    return transport ? std::to_string(transport->localPort()) : std::string();
}

std::int64_t TSslSocket::availableBytes() const
{
    return tls ? tls->PendingBytes() : transport->bytesAvailable();
}

void TSslSocket::onReadyRead()
{
    if (tls && tls->Handshaking()) {
        tls->ContinueHandshake();
        return;
    }
    const qint64 before = availableBytes();
    raise(OnDataAvailable, 0);
    // The owner reads one piece per event; a TCP socket is asked again while bytes remain.
    if (transport && !IsUdp() && availableBytes() > 0 && availableBytes() < before) {
        scheduleDataAvailable();
    }
}

void TSslSocket::scheduleDataAvailable()
{
    if (dataEventQueued) {
        return;
    }
    dataEventQueued = true;
    QTimer::singleShot(0, this, [this] {
        dataEventQueued = false;
        if (transport && availableBytes() > 0) {
            onReadyRead();
        }
    });
}

void TSslSocket::onWriterDrained()
{
    if (closeWhenDrained && state == sockClosing && transport) {
        closeWhenDrained = false;
        static_cast<QTcpSocket*>(transport)->disconnectFromHost();
    }
    raise(OnDataSent, 0);
}

// The connection is lost as when the peer had reset it; the session closes with the system's reason.
void TSslSocket::onWriterFailed(int error)
{
    lastError = SocketErrorFromErrno(error);
    closeError = lastError;
    onTcpDisconnected();
}

void TSslSocket::DnsLookup(const std::string& host)
{
    // A running lookup cannot be stopped; a result nobody waits for any more is dropped when it arrives.
    const unsigned lookup = ++lookupGeneration;
    lookupRunning = true;
    DnsResult.clear();
    LookupHostAddresses(
        host, this, [this, lookup](const std::vector<std::string>& addresses, std::uint16_t error) {
            if (lookup != lookupGeneration) {
                return;
            }
            lookupRunning = false;
            DnsResult = AddressesForFamily(addresses, SocketFamily);
            raise(OnDnsLookupDone,
                  DnsResult.empty() && error == 0 ? std::uint16_t{sockErrHostNotFound} : error);
        });
}

void TSslSocket::CancelDnsLookup()
{
    if (!lookupRunning) {
        return;
    }
    lookupRunning = false;
    ++lookupGeneration;
    DnsResult.clear();
    raise(OnDnsLookupDone, sockErrInterrupted);
}

void TSslSocket::raise(const TSessionEvent& event, std::uint16_t error)
{
    if (event) {
        guarded([&] { event(this, error); });
    }
}

void TSslSocket::guarded(const std::function<void()>& work)
{
    std::exception_ptr caught;
    try {
        work();
        return;
    } catch (...) {
        caught = std::current_exception();
    }
    bool canClose = true;
    try {
        try {
            std::rethrow_exception(caught);
        } catch (const std::exception& error) {
            logSocket(loWsockErr, "Exception in event handler - " + std::string(error.what()));
            if (OnBgException) {
                OnBgException(this, error, canClose);
            }
        } catch (...) {
            const Exception unknown("Unknown exception");
            if (OnBgException) {
                OnBgException(this, unknown, canClose);
            }
        }
    } catch (...) {
        // The exception handler failed as well; the socket is closed below all the same.
    }
    if (canClose) {
        Close();
    }
}

void TSslSocket::logSocket(TLogOption option, const std::string& line)
{
    if (NetLogger) {
        NetLogger->DoLogMsg(this, option, line);
    }
}
