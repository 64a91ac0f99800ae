/*
 * Reads and sets options of the transport's system socket through its descriptor, and gives the
 * peer and local addresses and ports as text; with no transport, Handle gives -1, the buffer sizes
 * 0 and the address getters an empty string.
 */
#include "netpack/ssl_socket.h"

#include <QAbstractSocket>
#include <algorithm>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// The longest keep-alive idle time and probe interval the system takes; a longer one is cut to it.
constexpr int longestKeepAliveSecs = 32767;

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

qintptr TSslSocket::Handle() const
{
    return transport ? transport->socketDescriptor() : -1;
}

// Returns 0 rather than failing when there is no descriptor or getsockopt fails.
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

// The buffer only grows: a size at or below the current one is left as it is.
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
    // Off leaves keep-alive as the system has it; any other setting turns it on, and custom also
    // sets the idle time and probe interval.
    if (KeepAliveOnOff == keepAliveOff || handle < 0) {
        return;
    }
    const int fd = static_cast<int>(handle);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    if (KeepAliveOnOff == keepAliveCustom) {
        // The times are kept in milliseconds and set in whole seconds, truncated and clamped: 1500
        // becomes 1, 500 becomes 1 rather than 0, and 40000000 becomes 32767.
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
