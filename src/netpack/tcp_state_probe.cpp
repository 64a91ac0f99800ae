#include "netpack/tcp_state_probe.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

TTcpStateProbe::~TTcpStateProbe()
{
    Release();
}

void TTcpStateProbe::Watch(qintptr handle)
{
    Release();
    // Without a descriptor to spare, every close counts as orderly.
    descriptor = handle < 0 ? -1 : ::fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0);
}

bool TTcpStateProbe::ResetByPeer() const
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (descriptor < 0 || ::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
        return false;
    }
    // An orderly close by the peer leaves the connection waiting for ours (CLOSE_WAIT).
    return info.tcpi_state == TCP_CLOSE;
}

void TTcpStateProbe::Release()
{
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}
