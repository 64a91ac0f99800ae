/*
 * Sends one ICMP or ICMPv6 echo request and waits for its matching reply. IcmpEcho gets an address
 * from findTarget, opens a TIcmpSocket of that address's family, sets TTL and source binding in
 * prepare, builds a 40-byte packet with makeRequest and sends it. awaitReply then reads until
 * isReplyTo accepts a datagram or the deadline passes. The sent packet is passed along so the
 * reply can be compared byte by byte, and the first nonzero error code ends the call.
 */
#include "netpack/icmp_echo.h"

#include "netpack/dns_lookup.h"
#include "netpack/net_address.h"
#include "netpack/socket_errors.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An echo header is 8 bytes (type, code, checksum, identifier, sequence); the 32 data bytes begin
// with an 8-byte random token, so each packet is 40 bytes.
constexpr std::size_t headerSize = 8;
constexpr std::size_t dataSize = 32;
constexpr std::size_t tokenSize = 8;

// Socket domain and protocol to open for one family, with the type byte a request carries and the
// type byte its reply must carry (8 and 0 for ICMP, 128 and 129 for ICMPv6).
struct TEchoKind
{
    int domain;
    int protocol;
    std::uint8_t request;
    std::uint8_t reply;
};

constexpr TEchoKind echo4{AF_INET, IPPROTO_ICMP, 8, 0};
constexpr TEchoKind echo6{AF_INET6, IPPROTO_ICMPV6, 128, 129};

// A socket address of either family.
struct TEndpoint
{
    sockaddr_storage storage{};
    socklen_t length = 0;

    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&storage); }
    // Zeroes the storage and sets length before parsing, so length is set even when fill returns
    // false; the port is always 0.
    bool fill(const std::string& text, bool ipv6)
    {
        storage = sockaddr_storage{};
        length = ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        return ipv6 ? FillSockAddr6(reinterpret_cast<sockaddr_in6&>(storage), text, 0)
                    : FillSockAddr4(reinterpret_cast<sockaddr_in&>(storage), text, 0);
    }
    std::string text() const
    {
        return storage.ss_family == AF_INET6 ? SockAddrText(reinterpret_cast<const sockaddr_in6&>(storage))
                                             : SockAddrText(reinterpret_cast<const sockaddr_in&>(storage));
    }
};

class TIcmpSocket
{
public:
    // A datagram socket first: it needs no privilege where the system grants ICMP to the user's group.
    explicit TIcmpSocket(const TEchoKind& kind)
    {
        fd = ::socket(kind.domain, SOCK_DGRAM | SOCK_CLOEXEC, kind.protocol);
        if (fd < 0) {
            // When the datagram socket cannot be opened a raw one is tried; if both fail fd stays
            // negative and prepare reports the errno left here.
            fd = ::socket(kind.domain, SOCK_RAW | SOCK_CLOEXEC, kind.protocol);
            raw = true;
        }
    }
    ~TIcmpSocket()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    TIcmpSocket(const TIcmpSocket&) = delete;
    TIcmpSocket& operator=(const TIcmpSocket&) = delete;

    int fd = -1;
    // A raw IPv4 socket receives the IP header and sees the requests of others, so every field is checked.
    bool raw = false;
};

// Internet checksum: big-endian 16-bit words are summed, an odd last byte counts as a high byte
// padded with zero, carries are folded back and the result is complemented; a sum of 0x1FFFE folds
// to 0xFFFE + 1 = 0xFFFF and gives 0x0000.
std::uint16_t checksum(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t index = 0; index + 1 < size; index += 2) {
        sum += static_cast<std::uint32_t>(data[index] << 8 | data[index + 1]);
    }
    if (size % 2 != 0) {
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    }
    while (sum >> 16 != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

using TEchoPacket = std::array<std::uint8_t, headerSize + dataSize>;

// Identifier and sequence go big-endian into bytes 4 to 7, the token into bytes 8 to 15 in host
// order, and filler into 16 to 39, where index 16 gives 'a' + 16 % 23 = 'q'. Bytes 2 and 3 are
// still zero while the checksum is computed over the whole packet.
TEchoPacket makeRequest(const TEchoKind& kind, std::uint16_t id, std::uint16_t sequence, std::uint64_t token)
{
    TEchoPacket packet{};
    packet[0] = kind.request;
    packet[4] = static_cast<std::uint8_t>(id >> 8);
    packet[5] = static_cast<std::uint8_t>(id);
    packet[6] = static_cast<std::uint8_t>(sequence >> 8);
    packet[7] = static_cast<std::uint8_t>(sequence);
    std::memcpy(packet.data() + headerSize, &token, tokenSize);
    for (std::size_t index = headerSize + tokenSize; index < packet.size(); ++index) {
        packet[index] = static_cast<std::uint8_t>('a' + index % 23);
    }
    // The system fills the checksum of ICMPv6 itself; setting it for IPv4 is harmless for datagram sockets.
    const std::uint16_t sum = checksum(packet.data(), packet.size());
    packet[2] = static_cast<std::uint8_t>(sum >> 8);
    packet[3] = static_cast<std::uint8_t>(sum);
    return packet;
}

// A datagram counts only if it is an echo reply with code 0 carrying the request's sequence and
// all 32 data bytes; the identifier is compared only on raw sockets.
bool isReplyTo(const TEchoKind& kind, const TIcmpSocket& socket, const TEchoPacket& request,
               const std::uint8_t* data, std::size_t size)
{
    std::size_t offset = 0;
    if (socket.raw && kind.domain == AF_INET) {
        if (size == 0) {
            return false;
        }
        // A raw IPv4 socket delivers the IP header first, whose low nibble of byte 0 is its length
        // in 32-bit words: 0x45 gives 5 * 4 = 20, so at least 60 bytes are needed.
        offset = static_cast<std::size_t>(data[0] & 0x0F) * 4;
    }
    if (size < offset + request.size()) {
        return false;
    }
    const std::uint8_t* reply = data + offset;
    // The system gives a datagram socket's echoes an identifier of its own and delivers only their replies.
    const bool sameId = !socket.raw || std::memcmp(reply + 4, request.data() + 4, 2) == 0;
    return reply[0] == kind.reply && reply[1] == 0 && sameId &&
           std::memcmp(reply + 6, request.data() + 6, 2) == 0 &&
           std::memcmp(reply + headerSize, request.data() + headerSize, dataSize) == 0;
}

// The address to ping: the host itself when it is an address, else the first the resolver gives for the
// family.
std::uint16_t findTarget(const TPingRequest& request, std::string& address)
{
    if (IsIpAddress(request.Host)) {
        address = request.Host;
        return sockErrNone;
    }
    std::vector<std::string> found;
    const std::uint16_t error = ResolveHostAddresses(request.Host, found);
    if (error != sockErrNone) {
        return error;
    }
    // Resolver results of the other family are dropped; none left counts as host not found.
    found = AddressesForFamily(found, request.Family);
    if (found.empty()) {
        return sockErrHostNotFound;
    }
    address = found.front();
    return sockErrNone;
}

std::uint16_t lastSocketError()
{
    return SocketErrorFromErrno(errno);
}

std::uint16_t prepare(const TIcmpSocket& socket, const TPingRequest& request, bool ipv6)
{
    // The socket constructor left errno from its last failed socket call, so that error is
    // reported.
    if (socket.fd < 0) {
        return lastSocketError();
    }
    if (request.Ttl > 0) {
        const int ttl = request.Ttl;
        const int level = ipv6 ? IPPROTO_IPV6 : IPPROTO_IP;
        const int option = ipv6 ? IPV6_UNICAST_HOPS : IP_TTL;
        if (::setsockopt(socket.fd, level, option, &ttl, sizeof ttl) != 0) {
            return lastSocketError();
        }
    }
    const std::string& source = ipv6 ? request.SrcAddress6 : request.SrcAddress;
    if (source.empty() || source == "0.0.0.0" || source == "::") {
        return sockErrNone;
    }
    TEndpoint local;
    if (!local.fill(source, ipv6)) {
        return sockErrAddressNotAvailable;
    }
    if (::bind(socket.fd, local.address(), local.length) != 0) {
        return lastSocketError();
    }
    return sockErrNone;
}

// Reads until the reply to the request comes, or the time is up.
std::uint16_t awaitReply(const TEchoKind& kind, const TIcmpSocket& socket, const TEchoPacket& request,
                         int timeout, std::string& replyAddr)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so rejected datagrams do not lengthen the wait; a Timeout of 0
    // or less times out before any poll.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
    std::array<std::uint8_t, 1500> buffer{};
    for (;;) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (remaining <= 0) {
            return pingErrTimedOut;
        }
        pollfd ready{socket.fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(remaining));
        if (polled < 0 && errno != EINTR) {
            return lastSocketError();
        }
        if (polled <= 0) {
            continue;
        }
        TEndpoint from;
        from.length = sizeof from.storage;
        // MSG_DONTWAIT keeps the read from blocking when nothing is left after poll; EAGAIN and
        // EINTR just poll again.
        const ssize_t count = ::recvfrom(socket.fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from.storage), &from.length);
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return lastSocketError();
        }
        if (isReplyTo(kind, socket, request, buffer.data(), static_cast<std::size_t>(count))) {
            replyAddr = from.text();
            return sockErrNone;
        }
    }
}

} // namespace

TPingResult IcmpEcho(const TPingRequest& request)
{
    TPingResult result;
    std::string address;
    result.ErrCode = findTarget(request, address);
    if (result.ErrCode != sockErrNone) {
        return result;
    }
    TSocketFamily family = sfAny;
    IsIpAddress(address, &family);
    const bool ipv6 = family == sfIPv6;
    TEndpoint target;
    target.fill(address, ipv6);
    result.PingAddr = target.text();
    result.PingFamily = ipv6 ? sfIPv6 : sfIPv4;

    const TEchoKind& kind = ipv6 ? echo6 : echo4;
    const TIcmpSocket socket(kind);
    result.ErrCode = prepare(socket, request, ipv6);
    if (result.ErrCode != sockErrNone) {
        return result;
    }
    // One generator per thread, seeded once, so pings on different threads share no state.
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::uint64_t draw = random();
    // The low 16 bits of one draw become the identifier and the next 16 the sequence; a second
    // draw fills the token, so a late reply to an earlier ping is unlikely to match.
    const TEchoPacket packet =
        makeRequest(kind, static_cast<std::uint16_t>(draw), static_cast<std::uint16_t>(draw >> 16), random());
    if (::sendto(socket.fd, packet.data(), packet.size(), 0, target.address(), target.length) < 0) {
        result.ErrCode = lastSocketError();
        return result;
    }
    result.ErrCode = awaitReply(kind, socket, packet, request.Timeout, result.ReplyAddr);
    return result;
}
