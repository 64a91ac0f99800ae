/*
 * Reads the kernel's view of a Linux TCP connection without touching its data. It uses a
 * zero-timeout poll, TCP_INFO, SIOCOUTQ and SO_LINGER, and keeps no state of its own.
 */
#include "netpack/tcp_look.h"

#include <cerrno>
#include <cstddef>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// The connection states of Linux's tcp_states.h, which <netinet/tcp.h> also names but cannot be included
// beside <linux/tcp.h>, whose tcp_info has the fields read here.
constexpr unsigned stateEstablished = 1;
constexpr unsigned stateClose = 7;
constexpr unsigned stateCloseWait = 8;

} // namespace

int ConnectionFailure(int descriptor)
{
    pollfd state{descriptor, 0, 0};
    // No events are asked for and the timeout is zero, so poll returns at once and reports only an
    // error, a hang-up or an invalid descriptor. Poll ignores a negative descriptor, which
    // therefore gives 0.
    if (::poll(&state, 1, 0) != 1 || (state.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0) {
        return 0;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if ((state.revents & POLLERR) != 0 &&
        ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) {
        return error;
    }
    return EPIPE;
}

TTcpLook LookAtTcp(int descriptor)
{
    TTcpLook look;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (descriptor < 0 || ::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_notsent_bytes) + sizeof info.tcpi_notsent_bytes) {
        look.Failure = ConnectionFailure(descriptor);
        return look;
    }
    look.Tcp = true;
    look.BytesAcked = info.tcpi_bytes_acked;
    look.NotSent = info.tcpi_notsent_bytes;
    look.Closed = info.tcpi_state == stateClose;
    // Any state other than established or close-wait (close after a reset, for example) means no
    // byte can go out: the result is the pending socket error, else EPIPE.
    if (info.tcpi_state != stateEstablished && info.tcpi_state != stateCloseWait) {
        int error = 0;
        socklen_t errorLength = sizeof error;
        look.Failure = ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &errorLength) == 0 && error != 0
                           ? error
                           : EPIPE;
    }
    return look;
}

std::int64_t TcpUnacknowledged(int descriptor)
{
    int bytes = 0;
    return descriptor >= 0 && ::ioctl(descriptor, SIOCOUTQ, &bytes) == 0 && bytes > 0 ? bytes : 0;
}

void ResetWhenClosed(int descriptor)
{
    // Linger on with a zero time makes the close drop unsent data and send a reset.
    const linger now{1, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}
