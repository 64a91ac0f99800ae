/*
 * Reads the kernel's address list over an rtnetlink socket and turns each address into the row the
 * address list uses. RtnetlinkDump opens a socket and sends one dump request tagged with a
 * sequence number. It feeds every matching answer message to a callback until the kernel marks the
 * end or reports an error. ParseKernelAddress pulls one address out of such a message.
 * UnicastRowFromKernel maps it to a row, with origins, a duplicate-detection state and a creation
 * stamp, which is the BootTimeStamp() value plus the kernel's centisecond count.
 */
#include "helpers/local_ip_netlink.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kReceiveBufferSize = 64 * 1024;
constexpr time_t kAnswerTimeoutSecs = 5;
constexpr std::int64_t kFileTimeUnitsPerSec = 10'000'000;
constexpr std::int64_t kSecsFrom1601To1970 = 11'644'473'600;

// Owns one descriptor and closes it when it goes out of scope; copying is deleted so the
// descriptor is closed once. A negative value means nothing to close.
class SocketHandle
{
public:
    explicit SocketHandle(int fd) : m_fd(fd) {}
    ~SocketHandle()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd = -1;
};

int OpenRtnetlink()
{
    // SOCK_CLOEXEC keeps the socket from being inherited by programs started through exec.
    return socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
}

// The body is an rtgenmsg holding only the family, and NLM_F_DUMP asks for every entry. A zeroed
// sockaddr_nl has pid 0, which addresses the kernel. The function returns 0 or the errno of
// sendto.
int SendDumpRequest(int fd, std::uint16_t requestType, std::uint8_t family, std::uint32_t sequence)
{
    struct
    {
        nlmsghdr Header;
        rtgenmsg Body;
    } request{};
    request.Header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.Header.nlmsg_type = requestType;
    request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.Header.nlmsg_seq = sequence;
    request.Body.rtgen_family = family;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    const ssize_t sent = sendto(fd, &request, request.Header.nlmsg_len, 0,
                                reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel));
    return sent < 0 ? errno : 0;
}

bool IsIpv6LinkScoped(const std::uint8_t* bytes)
{
    // This is fe80::/10: the first byte is FE and the top two bits of the second byte are 10.
    return bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
}

bool IsLoopback(const KernelAddress& address)
{
    return address.Scope == RT_SCOPE_HOST || address.Protocol == IFAPROT_KERNEL_LO;
}

bool IsLinkLocal(const KernelAddress& address)
{
    if (address.Family == AF_INET) {
        return address.Bytes[0] == 169 && address.Bytes[1] == 254;
    }
    return IsIpv6LinkScoped(address.Bytes);
}

bool FromRouterAdvert(const KernelAddress& address)
{
    constexpr std::uint32_t kAutoconfFlags =
        IFA_F_TEMPORARY | IFA_F_MANAGETEMPADDR | IFA_F_NOPREFIXROUTE | IFA_F_STABLE_PRIVACY;
    return address.Family == AF_INET6 &&
           (address.Protocol == IFAPROT_KERNEL_RA || (address.Flags & kAutoconfFlags) != 0);
}

void SetOrigins(const KernelAddress& address, UnicastAddressRow& row)
{
    // The order of these tests decides the origin. A loopback or link-local address is well known
    // even when permanent, and a permanent IPv6 address counts as manual before any
    // router-advertisement test. Whatever matches nothing is reported as DHCP.
    if (IsLoopback(address) || IsLinkLocal(address)) {
        row.PrefixOrigin = row.SuffixOrigin = OriginWellKnown;
    } else if ((address.Flags & IFA_F_PERMANENT) != 0) {
        row.PrefixOrigin = row.SuffixOrigin = OriginManual;
    } else if (FromRouterAdvert(address)) {
        row.PrefixOrigin = OriginRouterAdvert;
        const bool randomSuffix = (address.Flags & (IFA_F_TEMPORARY | IFA_F_STABLE_PRIVACY)) != 0;
        row.SuffixOrigin = randomSuffix ? OriginRandom : OriginLinkLayer;
    } else {
        row.PrefixOrigin = row.SuffixOrigin = OriginDhcp;
    }
}

std::int32_t DadState(std::uint32_t flags)
{
    // The flags are checked in precedence order: a failed check, then a tentative address, then a
    // deprecated one; otherwise the address is preferred.
    if ((flags & IFA_F_DADFAILED) != 0) {
        return DadStateDuplicate;
    }
    if ((flags & IFA_F_TENTATIVE) != 0) {
        return DadStateTentative;
    }
    return (flags & IFA_F_DEPRECATED) != 0 ? DadStateDeprecated : DadStatePreferred;
}

std::int64_t ClockMillisecs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    // Whole seconds and the nanosecond part are combined into milliseconds, rounding down.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

} // namespace

bool RtnetlinkAvailable()
{
    // The socket only shows that opening works; SocketHandle closes it at once.
    const SocketHandle probe(OpenRtnetlink());
    return probe.Get() >= 0;
}

int RtnetlinkDump(std::uint16_t requestType, std::uint8_t family,
                  const std::function<void(const nlmsghdr&)>& onMessage)
{
    const SocketHandle netlink(OpenRtnetlink());
    if (netlink.Get() < 0) {
        return errno;
    }
    // The kernel answers at once; the bound only keeps a broken answer from hanging the caller.
    const timeval timeout{kAnswerTimeoutSecs, 0};
    setsockopt(netlink.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    // The sequence number lets the loop skip messages that answer some other request.
    const std::uint32_t sequence = static_cast<std::uint32_t>(time(nullptr));
    if (const int error = SendDumpRequest(netlink.Get(), requestType, family, sequence); error != 0) {
        return error;
    }
    // Each recv takes at most one datagram, and a long dump arrives in several, so the loop keeps
    // reading until NLMSG_DONE or an error.
    std::vector<char> buffer(kReceiveBufferSize);
    for (;;) {
        const ssize_t received = recv(netlink.Get(), buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // A zero-length read is reported as EPIPE, so the loop cannot spin forever.
        if (received == 0) {
            return EPIPE;
        }
        auto length = static_cast<unsigned int>(received);
        // NLMSG_OK and NLMSG_NEXT shrink length as they step, so the walk stops before a message
        // that would run past the received bytes.
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_seq != sequence) {
                continue;
            }
            if (message->nlmsg_type == NLMSG_DONE) {
                return 0;
            }
            if (message->nlmsg_type == NLMSG_ERROR) {
                const auto* answer = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                // The kernel stores a negative errno; it is negated so callers get a positive
                // code, and an error of 0 is an acknowledgement.
                return answer->error == 0 ? 0 : -answer->error;
            }
            // Every other message type reaches the callback, which is why ParseKernelAddress
            // checks the type itself.
            onMessage(*message);
        }
    }
}

bool ParseKernelAddress(const nlmsghdr& message, KernelAddress& address)
{
    // The length check comes first so the ifaddrmsg header is not read beyond the message.
    if (message.nlmsg_type != RTM_NEWADDR || message.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) {
        return false;
    }
    const auto* header = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
    if (header->ifa_family != AF_INET && header->ifa_family != AF_INET6) {
        return false;
    }
    // The reset keeps fields from an earlier message from leaking in, and restores the defaults:
    // Protocol 0 and an all-ones ValidLifetime.
    address = KernelAddress{};
    address.Family = header->ifa_family;
    address.PrefixLength = header->ifa_prefixlen;
    address.InterfaceIndex = header->ifa_index;
    address.Scope = header->ifa_scope;
    // ifa_flags is only 8 bits wide; an IFA_FLAGS attribute, if present, replaces it with the full
    // 32 bits.
    address.Flags = header->ifa_flags;
    const size_t addressSize = address.Family == AF_INET ? 4 : 16;
    bool haveLocal = false;
    bool haveAddress = false;
    // IFA_PAYLOAD is the length of the attributes that follow the ifaddrmsg header.
    int attributesLength = static_cast<int>(IFA_PAYLOAD(&message));
    for (const auto* attribute = IFA_RTA(header); RTA_OK(attribute, attributesLength);
         attribute = RTA_NEXT(attribute, attributesLength)) {
        const void* data = RTA_DATA(attribute);
        const size_t size = RTA_PAYLOAD(attribute);
        switch (attribute->rta_type) {
        case IFA_LOCAL:
            // IFA_ADDRESS is the far end on a point-to-point link; IFA_LOCAL is always ours.
            if (size >= addressSize) {
                std::memcpy(address.Bytes, data, addressSize);
                haveLocal = haveAddress = true;
            }
            break;
        case IFA_ADDRESS:
            // The check against haveLocal makes IFA_LOCAL win in either order: it overwrites an
            // earlier IFA_ADDRESS, and a later IFA_ADDRESS is ignored.
            if (size >= addressSize && !haveLocal) {
                std::memcpy(address.Bytes, data, addressSize);
                haveAddress = true;
            }
            break;
        case IFA_FLAGS:
            if (size >= sizeof(std::uint32_t)) {
                std::memcpy(&address.Flags, data, sizeof(std::uint32_t));
            }
            break;
        case IFA_PROTO:
            if (size >= 1) {
                address.Protocol = *static_cast<const std::uint8_t*>(data);
            }
            break;
        case IFA_CACHEINFO:
            if (size >= sizeof(ifa_cacheinfo)) {
                ifa_cacheinfo info{};
                std::memcpy(&info, data, sizeof(info));
                address.ValidLifetime = info.ifa_valid;
                // cstamp counts hundredths of a second since boot.
                address.CreatedCentisecs = info.cstamp;
            }
            break;
        default:
            break;
        }
    }
    // The result is false when neither address attribute was large enough for the family.
    return haveAddress;
}

UnicastAddressRow UnicastRowFromKernel(const KernelAddress& address, std::int64_t bootTimeStamp)
{
    UnicastAddressRow row;
    if (address.Family == AF_INET) {
        row.Address.Ipv4.sin_family = AF_INET;
        std::memcpy(&row.Address.Ipv4.sin_addr, address.Bytes, 4);
    } else {
        row.Address.Ipv6.sin6_family = AF_INET6;
        std::memcpy(&row.Address.Ipv6.sin6_addr, address.Bytes, 16);
        // Only fe80::/10 addresses get a scope, and it is their interface index.
        row.ScopeId = IsIpv6LinkScoped(address.Bytes) ? address.InterfaceIndex : 0;
        row.Address.Ipv6.sin6_scope_id = row.ScopeId;
    }
    row.OnLinkPrefixLength = address.PrefixLength;
    row.InterfaceIndex = address.InterfaceIndex;
    SetOrigins(address, row);
    row.ValidLifetime = address.ValidLifetime;
    row.DadState = DadState(address.Flags);
    // Each centisecond is 100,000 units. For example, a CreatedCentisecs of 150 adds 15,000,000
    // units, which is 1.5 seconds, to the boot stamp.
    row.CreationTimeStamp =
        bootTimeStamp + static_cast<std::int64_t>(address.CreatedCentisecs) * (kFileTimeUnitsPerSec / 100);
    return row;
}

std::int64_t BootTimeStamp()
{
    // The kernel stamps addresses with its tick count since boot, which, like CLOCK_MONOTONIC, stands still
    // while the machine sleeps.
    const std::int64_t bootUnixMillisecs = ClockMillisecs(CLOCK_REALTIME) - ClockMillisecs(CLOCK_MONOTONIC);
    // Milliseconds since 1970 are shifted to 1601 by adding the offset in milliseconds.
    // Multiplying by 10,000 then turns milliseconds into 100-nanosecond units.
    return (bootUnixMillisecs + kSecsFrom1601To1970 * 1000) * (kFileTimeUnitsPerSec / 1000);
}
