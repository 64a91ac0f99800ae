/*
 * Checks the local IP address listing. It covers the pure helpers that turn prefix lengths, flags,
 * file times and address rows into texts, then GetLocalIpAddrList driven by FakeTables. The canned
 * rows and result codes of FakeTables show which tables are queried, in what order, and how
 * failures shape the result and the list. The last test runs the overload without a table argument
 * on this machine and looks only for the loopback entries.
 */
#include "helpers/local_ip_addresses.h"

#include <QFile>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

namespace {

TSockAddr Ipv4(const char* text)
{
    // The address is value-initialised, so fields not set here, such as the port, are zero.
    TSockAddr address{};
    address.Ipv4.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.Ipv4.sin_addr);
    return address;
}

TSockAddr Ipv6(const char* text, std::uint32_t scopeId = 0)
{
    TSockAddr address{};
    address.Ipv6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &address.Ipv6.sin6_addr);
    // A nonzero scope id is what adds a %index suffix to the text of link-scoped addresses.
    address.Ipv6.sin6_scope_id = scopeId;
    return address;
}

UnicastAddressRow Unicast(TSockAddr address, std::uint8_t prefixLength, std::int32_t prefixOrigin,
                          std::int32_t suffixOrigin, std::uint32_t interfaceIndex = 1)
{
    UnicastAddressRow row;
    row.Address = address;
    row.OnLinkPrefixLength = prefixLength;
    row.PrefixOrigin = prefixOrigin;
    row.SuffixOrigin = suffixOrigin;
    row.InterfaceIndex = interfaceIndex;
    // The row's scope id mirrors the IPv6 scope id so the two agree; IPv4 rows get 0.
    row.ScopeId = address.Generic.sa_family == AF_INET6 ? address.Ipv6.sin6_scope_id : 0;
    return row;
}

GroupAddressRow Group(TSockAddr address, std::uint32_t interfaceIndex)
{
    // The third member is 0 in every group row used here.
    return {address, interfaceIndex, 0};
}

TEST(PrefixToMask, OnlyLengthsFrom8To30HaveAMask)
{
    const struct
    {
        std::uint8_t length;
        const char* mask;
    } cases[] = {{0, ""},
                 {7, ""},
                 {8, "255.0.0.0"},
                 {20, "255.255.240.0"},
                 {24, "255.255.255.0"},
                 {30, "255.255.255.252"},
                 {31, ""},
                 {32, ""}};
    // Lengths outside 8 to 30 give an empty mask. Inside that range the leading bits are set: for
    // example, 20 fills two octets and four bits of the third, giving 240.
    for (const auto& c : cases) {
        EXPECT_EQ(PrefixToMask(c.length), c.mask) << int(c.length);
    }
}

TEST(Ipv4AddrFlagsText, NamesTheSetFlagsInTableOrder)
{
    EXPECT_EQ(Ipv4AddrFlagsText(0), "");
    // Bit 2 has no name in the table, so it alone gives an empty text; 5 is bits 1 and 4.
    EXPECT_EQ(Ipv4AddrFlagsText(2), "");
    EXPECT_EQ(Ipv4AddrFlagsText(5), "Primary, Dynamic");
    EXPECT_EQ(Ipv4AddrFlagsText(1 | 4 | 8 | 64 | 128 | 256),
              "Primary, Dynamic, Disconnected, Being Deleted, Transient, Published in DNS");
}

TEST(FileTimeToDateTimeValue, CountsDaysFrom30December1899)
{
    constexpr std::int64_t unitsPerDay = 864'000'000'000;
    // unitsPerDay counts 100-nanosecond units. File time zero lies 109205 days before the date
    // value's day zero, so that many days maps to 0.0, and a further quarter day maps to 0.25.
    EXPECT_DOUBLE_EQ(FileTimeToDateTimeValue(0), -109205.0);
    EXPECT_DOUBLE_EQ(FileTimeToDateTimeValue(109205 * unitsPerDay), 0.0);
    EXPECT_DOUBLE_EQ(FileTimeToDateTimeValue(109205 * unitsPerDay + unitsPerDay / 4), 0.25);
}

TEST(UnicastRowToAddrInfo, AddressMaskAndOriginTexts)
{
    const struct
    {
        UnicastAddressRow row;
        const char* address;
        const char* mask;
        const char* state;
    } cases[] = {
        {Unicast(Ipv4("192.168.1.20"), 24, OriginDhcp, OriginDhcp), "192.168.1.20", "255.255.255.0", "Dhcp"},
        {Unicast(Ipv4("10.8.0.6"), 32, OriginManual, OriginManual), "10.8.0.6", "", "Manual"},
        {Unicast(Ipv4("127.0.0.1"), 8, OriginWellKnown, OriginWellKnown), "127.0.0.1", "255.0.0.0",
         "Well Known"},
        {Unicast(Ipv6("::1"), 128, OriginWellKnown, OriginWellKnown), "[::1]", "/128", "Well Known"},
        {Unicast(Ipv6("fe80::2aa:ff:fe9a:4ca2", 12), 64, OriginWellKnown, OriginLinkLayer),
         "[fe80::2aa:ff:fe9a:4ca2%12]", "/64", "Well Known, Link Layer"},
        {Unicast(Ipv6("2001:db8:0:0:1:0:0:1"), 64, OriginRouterAdvert, OriginLinkLayer),
         "[2001:db8::1:0:0:1]", "/64", "Router Advert"},
        {Unicast(Ipv6("2001:db8::abcd"), 64, OriginRouterAdvert, OriginRandom), "[2001:db8::abcd]", "/64",
         "Router Advert, Random"},
    };
    // IPv4 masks come from PrefixToMask, so a /32 prefix gives none, while IPv6 masks are "/"
    // followed by the length. The state names the prefix origin, then the suffix origin when it
    // differs, except that a link-layer suffix after a router-advert prefix is left out. IPv6 text
    // is compressed, shortening the first of two equal zero runs, and is bracketed with any
    // %scope.
    for (const auto& c : cases) {
        const TIpAddrInfo info = UnicastRowToAddrInfo(c.row);
        EXPECT_EQ(info.IpAddress, c.address);
        EXPECT_EQ(info.IpMask, c.mask) << c.address;
        EXPECT_EQ(info.IpState, c.state) << c.address;
        // Unicast rows get type 0; the listing tests below show 2 for multicast and 1 for anycast.
        EXPECT_EQ(info.IpType, 0);
    }
}

TEST(UnicastRowToAddrInfo, CopiesTheRowsNumbers)
{
    UnicastAddressRow row = Unicast(Ipv6("fe80::1", 3), 64, OriginWellKnown, OriginLinkLayer, 3);
    row.ValidLifetime = 0xFFFFFFFF;
    row.DadState = DadStatePreferred;
    // 109206 days of 100-nanosecond units is one day past the date value's zero, so CreatedAt must
    // be 1.0.
    row.CreationTimeStamp = 109206 * 864'000'000'000LL;

    const TIpAddrInfo info = UnicastRowToAddrInfo(row);

    EXPECT_EQ(info.SockAddr.Ipv6.sin6_family, AF_INET6);
    EXPECT_EQ(info.InterfaceIndex, 3u);
    EXPECT_EQ(info.PrefixOrigin, OriginWellKnown);
    EXPECT_EQ(info.SuffixOrigin, OriginLinkLayer);
    EXPECT_EQ(info.ValidLifetime, 0xFFFFFFFFu);
    EXPECT_EQ(info.DadState, DadStatePreferred);
    EXPECT_EQ(info.ScopeId, 3u);
    EXPECT_DOUBLE_EQ(info.CreatedAt, 1.0);
}

TEST(SockAddrToText, UnknownFamilyGivesNothing)
{
    TSockAddr address{};
    address.Generic.sa_family = AF_UNIX;
    // An AF_UNIX address gives an empty text. An IPv4-mapped IPv6 address stays in bracketed IPv6
    // form.
    EXPECT_EQ(SockAddrToText(address), "");
    EXPECT_EQ(SockAddrToText(Ipv6("::ffff:10.0.0.1")), "[::ffff:10.0.0.1]");
}

// Tables with fixed rows and result codes.
struct FakeTables : IpAddressTables
{
    // When false, GetLocalIpAddrList returns 50 and makes no query.
    bool Loadable = true;
    std::vector<UnicastAddressRow> UnicastRows;
    std::vector<GroupAddressRow> MulticastRows;
    std::vector<GroupAddressRow> AnycastRows;
    std::vector<InterfaceRow> Interfaces;
    // A nonzero code makes that table hand back no rows.
    int UnicastResult = 0;
    int MulticastResult = 0;
    int AnycastResult = 0;
    int InterfaceResult = 0;
    // Each address-table query is logged as its kind and the family number it received, so tests
    // can check order and family. Interface table reads are not logged.
    std::vector<std::string> Queries;

    bool Load() override { return Loadable; }
    int UnicastTable(int family, std::vector<UnicastAddressRow>& rows) override
    {
        return Answer("unicast", family, UnicastRows, UnicastResult, rows);
    }
    int MulticastTable(int family, std::vector<GroupAddressRow>& rows) override
    {
        return Answer("multicast", family, MulticastRows, MulticastResult, rows);
    }
    int AnycastTable(int family, std::vector<GroupAddressRow>& rows) override
    {
        return Answer("anycast", family, AnycastRows, AnycastResult, rows);
    }
    int InterfaceTable(std::vector<InterfaceRow>& rows) override
    {
        rows = InterfaceResult == 0 ? Interfaces : std::vector<InterfaceRow>{};
        return InterfaceResult;
    }

    template <typename Row>
    int Answer(const std::string& query, int family, const std::vector<Row>& given, int result,
               std::vector<Row>& rows)
    {
        Queries.push_back(query + " " + std::to_string(family));
        // Rows come back only on success, so a failed table contributes nothing.
        rows = result == 0 ? given : std::vector<Row>{};
        return result;
    }

    // Two interfaces: 1 with a unicast, a multicast and an anycast address, 4 with one of each but anycast.
    FakeTables()
    {
        UnicastRows = {Unicast(Ipv4("192.168.1.20"), 24, OriginDhcp, OriginDhcp, 4),
                       Unicast(Ipv6("fd00::2"), 64, OriginManual, OriginManual, 1)};
        MulticastRows = {Group(Ipv4("224.0.0.1"), 4), Group(Ipv6("ff02::1", 1), 1)};
        AnycastRows = {Group(Ipv6("fd00::"), 1)};
        // Interface 1 has an empty description and an alias equal to its name; interface 4 has
        // distinct texts so each field can be told apart.
        Interfaces = {{1, "lo", "", "lo"}, {4, "eth0", "virtio_net", "Office LAN"}};
    }
};

// Collects only the address texts, in list order.
std::vector<std::string> Addresses(const TIpAddrInfos& list)
{
    std::vector<std::string> texts;
    for (const TIpAddrInfo& info : list) {
        texts.push_back(info.IpAddress);
    }
    return texts;
}

TEST(GetLocalIpAddrList, AllKindsListUnicastThenMulticastThenAnycastWithInterfaceTexts)
{
    FakeTables tables;
    TIpAddrInfos list;

    // After the list come the family, whether multicast and anycast are listed as well, whether
    // interface texts are filled, and an interface index where 0 means all.
    EXPECT_EQ(GetLocalIpAddrList(tables, list, IpFamilyAll, true, true, 0), 0);

    EXPECT_EQ(Addresses(list), (std::vector<std::string>{"192.168.1.20", "[fd00::2]", "224.0.0.1",
                                                         "[ff02::1%1]", "[fd00::]"}));
    // Asking for all families passes family 0 to every table.
    EXPECT_EQ(tables.Queries, (std::vector<std::string>{"unicast 0", "multicast 0", "anycast 0"}));
    const TIpAddrInfo& multicast = list[2];
    EXPECT_EQ(multicast.IpType, 2);
    EXPECT_EQ(multicast.IpState, "Multicast");
    EXPECT_EQ(multicast.IpMask, "");
    // The multicast row's interface texts come from matching its index 4 in the interface table.
    EXPECT_EQ(multicast.InterfaceIndex, 4u);
    EXPECT_EQ(multicast.InterfaceName, "eth0");
    EXPECT_EQ(multicast.InterfaceDesc, "virtio_net");
    EXPECT_EQ(multicast.InterfaceAlias, "Office LAN");
    EXPECT_EQ(list[4].IpType, 1);
    EXPECT_EQ(list[4].IpState, "Anycast");
    EXPECT_EQ(list[4].InterfaceAlias, "lo");
}

TEST(GetLocalIpAddrList, ResultIsThatOfTheLastQueryAndFailedKindsAreLeftOut)
{
    const struct
    {
        int unicast, multicast, anycast;
        bool allKinds;
        int expected;
        size_t count;
    } cases[] = {
        {0, 0, 13, true, 13, 4}, // anycast failed: the code, though unicast and multicast are there
        {0, 97, 0, true, 0, 3},  // multicast failed: left out, the anycast query's 0 counts
        {105, 0, 0, true, 0, 3}, // unicast failed
        {105, 0, 0, false, 105, 0}, {0, 97, 13, false, 0, 2}, // only unicast asked
    };
    // Unicast gives two rows, multicast two and anycast one, so each count is the sum over the
    // kinds that succeeded. The returned code is that of the last query made, even after an
    // earlier failure. Each list starts with seven entries to show that it is replaced, not
    // appended to.
    for (const auto& c : cases) {
        FakeTables tables;
        tables.UnicastResult = c.unicast;
        tables.MulticastResult = c.multicast;
        tables.AnycastResult = c.anycast;
        TIpAddrInfos list(7);

        EXPECT_EQ(GetLocalIpAddrList(tables, list, IpFamilyAll, c.allKinds, false, 0), c.expected);
        EXPECT_EQ(list.size(), c.count);
    }
}

TEST(GetLocalIpAddrList, UnreachableTablesLeaveTheListAsItWas)
{
    FakeTables tables;
    tables.Loadable = false;
    TIpAddrInfos list(1);
    list[0].IpAddress = "kept";

    // Nothing is cleared when the tables cannot be loaded.
    EXPECT_EQ(GetLocalIpAddrList(tables, list, IpFamilyAll, true, true, 0), 50);
    EXPECT_EQ(Addresses(list), std::vector<std::string>{"kept"});
    EXPECT_TRUE(tables.Queries.empty());
}

TEST(GetLocalIpAddrList, OneInterfaceGivesOnlyItsAddressesOfEveryKind)
{
    FakeTables tables;
    TIpAddrInfos list;

    // Only rows on interface 1 are kept, across every kind.
    EXPECT_EQ(GetLocalIpAddrList(tables, list, IpFamilyIpv6, true, false, 1), 0);

    EXPECT_EQ(Addresses(list), (std::vector<std::string>{"[fd00::2]", "[ff02::1%1]", "[fd00::]"}));
    // The IPv6 family reaches the tables as 23.
    EXPECT_EQ(tables.Queries.front(), "unicast 23");
}

TEST(GetLocalIpAddrList, InterfaceTextsStayEmptyWhenNotAskedOrNotFound)
{
    FakeTables tables;
    TIpAddrInfos list;
    GetLocalIpAddrList(tables, list, IpFamilyAll, false, false, 0);
    // Interface texts are not asked for here, so the names stay empty although the table holds
    // them.
    EXPECT_EQ(list[0].InterfaceName, "");

    tables.Interfaces = {{4, "eth0", "virtio_net", "eth0"}};
    GetLocalIpAddrList(tables, list, IpFamilyAll, false, true, 0);
    EXPECT_EQ(list[0].InterfaceName, "eth0");
    // Interface 1 is no longer in the table, so the second entry's texts stay empty.
    EXPECT_EQ(list[1].InterfaceName, "");

    tables.InterfaceResult = 22;
    // A failing interface table leaves every text empty without changing the returned code.
    EXPECT_EQ(GetLocalIpAddrList(tables, list, IpFamilyAll, false, true, 0), 0);
    EXPECT_EQ(list[0].InterfaceName, "");
}

const TIpAddrInfo* FindAddress(const TIpAddrInfos& list, const std::string& address)
{
    for (const TIpAddrInfo& info : list) {
        if (info.IpAddress == address) {
            return &info;
        }
    }
    return nullptr;
}

TEST(GetLocalIpAddrList, ThisMachinesLoopbackEntries)
{
    TIpAddrInfos list;

    // This overload reads the running machine's own tables.
    ASSERT_EQ(GetLocalIpAddrList(list, IpFamilyAll, true, true, 0), 0);

    const TIpAddrInfo* ipv4 = FindAddress(list, "127.0.0.1");
    ASSERT_NE(ipv4, nullptr);
    EXPECT_EQ(ipv4->IpMask, "255.0.0.0");
    EXPECT_EQ(ipv4->IpState, "Well Known");
    EXPECT_EQ(ipv4->InterfaceIndex, if_nametoindex("lo"));
    EXPECT_EQ(ipv4->InterfaceName, "lo");
    EXPECT_EQ(ipv4->InterfaceAlias, "lo");
    // Creation times differ per machine, so this only checks that one was set.
    EXPECT_GT(ipv4->CreatedAt, 0.0);
    // IPv6 loopback is checked only where the kernel lists IPv6 addresses.
    if (QFile::exists("/proc/net/if_inet6")) {
        const TIpAddrInfo* ipv6 = FindAddress(list, "[::1]");
        ASSERT_NE(ipv6, nullptr);
        EXPECT_EQ(ipv6->IpMask, "/128");
        EXPECT_EQ(ipv6->IpState, "Well Known");
    }

    TIpAddrInfos loopbackOnly;
    // With IPv4 only, no group kinds and the loopback index, the list holds exactly the loopback
    // address.
    ASSERT_EQ(GetLocalIpAddrList(loopbackOnly, IpFamilyIpv4, false, false, if_nametoindex("lo")), 0);
    EXPECT_EQ(Addresses(loopbackOnly), std::vector<std::string>{"127.0.0.1"});
}

} // namespace
