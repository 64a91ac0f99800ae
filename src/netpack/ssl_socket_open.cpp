/*
 * Opens the socket's transport: Connect picks UDP or TCP by protocol, Listen binds a UDP socket on
 * its own, and adoptAccepted takes over a connection that a server accepted. Each path creates or
 * reparents the Qt socket as a child, stores it as transport, bumps the session counter and wires
 * its signals; a failed bind drops the new transport again before throwing. A TCP connection
 * becomes connected in onTcpConnected, which attaches the writer to the descriptor and then starts
 * TLS when it is enabled.
 */
#include "netpack/net_address.h"
#include "netpack/socket_errors.h"
#include "netpack/socket_writer.h"
#include "netpack/ssl_socket.h"

#include <QTcpSocket>
#include <QUdpSocket>

namespace {

// What a connection holds of received bytes beyond the kernel: a few of the owner's 2048-byte reads.
// A peer that sends faster than the owner reads is then held back by the kernel's receive window.
constexpr qint64 readBufferBytes = 4 * 2048;

// Leading spaces are skipped but trailing ones are not, and up to five digits with a value up to
// 65535 pass, so " 80" gives 80 while "80 ", "", "-1" and "70000" throw. The length check keeps
// stoi from overflowing.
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

// Only an explicit IPv6 family, or the any family with an IPv6 literal as the remote, returns
// true; a host name under sfAny returns false.
bool wantsIPv6(TSocketFamily family, const std::string& remote)
{
    if (family == sfIPv6 || family == sfAnyIPv6) {
        return true;
    }
    TSocketFamily remoteFamily = sfAny;
    return family == sfAny && IsIpAddress(remote, &remoteFamily) && remoteFamily == sfIPv6;
}

// Empty or wildcard text binds the any address of the chosen family; anything else must be an IP
// literal, so a host name is refused with sockErrAddressNotAvailable.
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

// Every family other than plain IPv4 or IPv6, any-IPv6 included, lets Qt choose the protocol for
// the connection.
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

} // namespace

void TSslSocket::Connect()
{
    if (state != sockClosed) {
        throw ESocketException("Socket is already open", sockErrInvalidArgument);
    }
    // Both errors are cleared so that the reason an earlier connection ended is not reported for
    // this one.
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
    // Ports are parsed before any socket is created, so an invalid port throws without leaving a
    // transport behind.
    const std::uint16_t remotePort = parsePort(Port);
    const std::uint16_t localPort = parsePort(LocalPort);
    const bool ipv6 = wantsIPv6(SocketFamily, Addr);
    auto* tcp = new QTcpSocket(this);
    transport = tcp;
    // The new session number makes timers and queued calls of an earlier connection, which compare
    // it, do nothing.
    ++session;
    wireTcp(tcp);
    const bool anyLocal = LocalAddr.empty() || LocalAddr == "0.0.0.0" || LocalAddr == "::";
    // An explicit bind happens only for a specific local address or a nonzero local port;
    // otherwise the system picks both when connecting.
    if (!anyLocal || localPort != 0) {
        if (!tcp->bind(bindAddress(LocalAddr, ipv6), localPort)) {
            const std::uint16_t error = SocketErrorFromQt(tcp->error());
            dropTransport();
            throw ESocketException(
                "Cannot bind to " + LocalAddr + ":" + LocalPort + " - " + SocketErrorText(error), error);
        }
    }
    // The state changes only after a successful bind, so a thrown bind failure leaves the socket
    // closed.
    state = sockConnecting;
    logSocket(loWsockInfo, "Connecting to " + Addr + ":" + Port);
    tcp->connectToHost(QString::fromStdString(Addr), remotePort, QIODevice::ReadWrite, layerOf(SocketFamily));
}

void TSslSocket::openUdp(bool listening)
{
    // A listening socket binds Addr and Port, while a socket opened by Connect binds its local
    // pair; both reach a state in which sendDatagram works.
    const std::string& address = listening ? Addr : LocalAddr;
    const std::uint16_t port = parsePort(listening ? Port : LocalPort);
    // When listening, an IPv6 Addr chooses an IPv6 bind even where the family alone would not.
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
    // Only readyRead is wired for UDP; Close drops a UDP transport directly instead of waiting for
    // signals.
    connect(udp, &QUdpSocket::readyRead, this, &TSslSocket::onReadyRead);
    state = listening ? sockListening : sockConnected;
    Counter.SetConnected();
}

// Shared by outgoing and accepted connections: caps Qt's read buffer, routes Qt's signals to this
// socket's handlers, and reports the record bytes the system took.
void TSslSocket::wireTcp(QTcpSocket* tcp)
{
    tcp->setReadBufferSize(readBufferBytes);
    connect(tcp, &QTcpSocket::connected, this, &TSslSocket::onTcpConnected);
    connect(tcp, &QTcpSocket::errorOccurred, this, &TSslSocket::onTcpError);
    connect(tcp, &QTcpSocket::disconnected, this, &TSslSocket::onTcpDisconnected);
    connect(tcp, &QTcpSocket::readyRead, this, &TSslSocket::onReadyRead);
    // Only TLS records pass through Qt's buffer; clear bytes go through the writer.
    connect(tcp, &QIODevice::channelBytesWritten, this,
            [this](int /*channel*/, qint64 bytes) { recordsTaken(bytes); });
    // A new connection, whose peer has ended no session yet.
    sessionEndedByPeer = false;
}

// The accepted socket is already connected, so the writer is attached and the state set here
// rather than in onTcpConnected; reparenting makes it deleted with this object.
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
    // A connected signal that arrives after a close or abort has moved the state on is ignored.
    if (state != sockConnecting) {
        return;
    }
    state = sockConnected;
    writer->Attach(static_cast<int>(transport->socketDescriptor()));
    Counter.SetConnected();
    guarded([this] { applyKeepAlive(); });
    logSocket(loWsockInfo, "Connected to " + GetPeerAddr() + ":" + GetPeerPort());
    raise(OnSessionConnected, 0);
    // The connected event's handler may close the socket, so TLS starts only if the state still
    // shows connected.
    if (SslEnable && state == sockConnected) {
        startTls();
    }
}
