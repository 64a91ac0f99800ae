/*
 * Checks the address helpers: which texts count as literal IPv4 or IPv6 addresses and of which
 * family, how socket address records are filled in network order and read back as text, how socket
 * error codes become text, and how lists of listening hosts are validated and described.
 */
#include "netpack/net_address.h"
#include "netpack/net_host.h"
#include "netpack/socket_errors.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

TEST(NetAddress, LiteralAddressesAndTheirFamily)
{
    struct Case
    {
        const char* text;
        bool isAddress;
        TSocketFamily family;
    };
    // A zone suffix such as "%1" still counts as IPv6, but an empty one after "%" does not;
    // brackets, three-part dotted forms and names are refused, and a refused text expects the
    // family to stay sfAny.
    const Case cases[] = {
        {"127.0.0.1", true, sfIPv4}, {"0.0.0.0", true, sfIPv4},   {"::", true, sfIPv6},
        {"::1", true, sfIPv6},       {"fe80::1%1", true, sfIPv6}, {"1.2.3", false, sfAny},
        {"localhost", false, sfAny}, {"[::1]", false, sfAny},     {"", false, sfAny},
        {"::1%", false, sfAny},
    };
    for (const Case& c : cases) {
        // Reset for each case, so a refused text passes only if the family ends up as sfAny.
        TSocketFamily family = sfAny;
        EXPECT_EQ(IsIpAddress(c.text, &family), c.isAddress) << c.text;
        EXPECT_EQ(family, c.family) << c.text;
    }
}

TEST(NetAddress, SocketAddressesHoldNetworkOrderAndGiveTextBack)
{
    sockaddr_in v4{};
    ASSERT_TRUE(FillSockAddr4(v4, "192.0.2.7", 514));
    EXPECT_EQ(v4.sin_family, AF_INET);
    EXPECT_EQ(ntohs(v4.sin_port), 514);
    EXPECT_EQ(SockAddrText(v4), "192.0.2.7");
    // A host name is not resolved; only literal text fills the record.
    EXPECT_FALSE(FillSockAddr4(v4, "host.example", 514));
    EXPECT_EQ(SockAddrText(v4), "192.0.2.7") << "a failed fill leaves the record alone";

    sockaddr_in6 v6{};
    // The zone index survives the round trip into the record and back to text.
    ASSERT_TRUE(FillSockAddr6(v6, "fe80::2%3", 443));
    EXPECT_EQ(v6.sin6_family, AF_INET6);
    EXPECT_EQ(ntohs(v6.sin6_port), 443);
    EXPECT_EQ(SockAddrText(v6), "fe80::2%3");
    ASSERT_TRUE(FillSockAddr6(v6, "::1", 1));
    EXPECT_EQ(SockAddrText(v6), "::1");
    // IPv4 text is refused by the IPv6 filler.
    EXPECT_FALSE(FillSockAddr6(v6, "127.0.0.1", 1));
}

TEST(NetAddress, ErrorTextsNameTheCode)
{
    EXPECT_EQ(SocketErrorText(10061), "Connection refused (#10061)");
    EXPECT_EQ(SocketErrorText(10004), "Interrupted function call (#10004)");
    // A code with no known text still shows its number.
    EXPECT_EQ(SocketErrorText(4242), "Unknown Error (#4242)");
}

TEST(NetHosts, ValidationFindsEveryFaultyHost)
{
    // The messages number hosts from zero, so index 0 is the valid host. Host #2 has no port. Host
    // #3 clashes with host #0 even though its 514 is an SSL port, so duplicates are checked across
    // both kinds of port. Host #4 is above 65535. Messages are joined by CRLF, with none after the
    // last one.
    TNetHosts hosts(5);
    hosts[0].BindIpAddr = "127.0.0.1";
    hosts[0].BindNonPort = 514;
    hosts[1].BindIpAddr = "MyHost";
    hosts[1].BindNonPort = 514;
    hosts[2].BindIpAddr = "::1";
    hosts[3].BindIpAddr = "127.0.0.1";
    hosts[3].BindSslPort = 514;
    hosts[4].BindIpAddr = "127.0.0.1";
    hosts[4].BindNonPort = 70000;
    EXPECT_EQ(ValidateNetHosts(hosts, false), "Host #1 Invalid Bind IP Address: MyHost\r\n"
                                              "Host #2 No Listen Port Specified\r\n"
                                              "Host #3 Duplicate Binding 127.0.0.1:514\r\n"
                                              "Host #4 Invalid Listen Port: 70000");
    // With true, only the first fault is reported.
    EXPECT_EQ(ValidateNetHosts(hosts, true), "Host #1 Invalid Bind IP Address: MyHost");
    hosts.resize(1);
    EXPECT_EQ(ValidateNetHosts(hosts, false), "");
    hosts[0].HostEnabled = false;
    hosts[0].BindIpAddr = "nonsense";
    EXPECT_EQ(ValidateNetHosts(hosts, false), "") << "a disabled host is not checked";
}

TEST(NetHosts, BindingDescriptionNamesEachPort)
{
    TNetHost host;
    host.BindIpAddr = "::1";
    host.BindNonPort = 80;
    // An IPv6 address is bracketed, and the SSL part is added only once an SSL port is set.
    EXPECT_EQ(host.BindInfo(), "Address [::1]:80");
    host.BindSslPort = 443;
    EXPECT_EQ(host.BindInfo(), "Address [::1]:80, SSL Address [::1]:443");
}

} // namespace
