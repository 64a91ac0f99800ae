/*
 * Checks the Linux sources behind the address tables. It covers the parsers for the kernel's group
 * listings in text form, the reader for those files, the mapping of kernel flags, scope and
 * protocol to origins and DAD states, and the parsing of netlink address messages. Texts turns
 * parsed group rows into comparable strings. Kernel builds KernelAddress values for the mapping
 * tests, and AddressMessage assembles a netlink message in a fixed buffer for ParseKernelAddress.
 */
#include "helpers/local_ip_addresses.h"
#include "helpers/local_ip_netlink.h"
#include "helpers/local_ip_proc_groups.h"

#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>

namespace {

std::vector<std::string> Texts(const std::vector<GroupAddressRow>& rows)
{
    std::vector<std::string> texts;
    for (const GroupAddressRow& row : rows) {
        // Each row prints as its address text plus its interface index, so both the address and
        // the owning interface are compared.
        texts.push_back(SockAddrToText(row.Address) + " on " + std::to_string(row.InterfaceIndex));
    }
    return texts;
}

// The group as this machine's kernel prints it: the address in memory read as a number.
std::string KernelHex(const char* group)
{
    in_addr address{};
    inet_pton(AF_INET, group, &address);
    char hex[9] = {};
    // s_addr holds the bytes in network order. Printing them as a host integer gives the digit
    // order that the kernel's listing uses on this machine.
    std::snprintf(hex, sizeof(hex), "%08X", address.s_addr);
    return hex;
}

TEST(ProcNetGroups, IgmpGroupsBelongToTheInterfaceLineAboveThem)
{
    // An interface line starts with its index, and each group line below it starts with tabs. Each
    // group belongs to the nearest interface line above it.
    const std::string text = "Idx\tDevice    : Count Querier\tGroup    Users Timer\tReporter\n"
                             "1\tlo        :     1      V3\n"
                             "\t\t\t\t" +
                             KernelHex("224.0.0.1") +
                             "     1 0:00000000\t\t0\n"
                             "4\teth0      :     2      V3\n"
                             "\t\t\t\t" +
                             KernelHex("239.255.255.250") +
                             "     1 0:00000000\t\t0\n"
                             "\t\t\t\t" +
                             KernelHex("224.0.0.1") +
                             "     1 0:00000000\t\t0\n"
                             "\t\t\t\tnot-a-group\n";

    // The line without a hex group is skipped.
    EXPECT_EQ(Texts(ParseIgmpGroups(text)),
              (std::vector<std::string>{"224.0.0.1 on 1", "239.255.255.250 on 4", "224.0.0.1 on 4"}));
}

TEST(ProcNetGroups, Ipv6LinesGiveLinkScopedAddressesTheirInterface)
{
    const std::string igmp6 = "1    lo              ff020000000000000000000000000001     1 0000000C 0\n"
                              "4    eth0            ff0200000000000000000001ff000002     1 00000004 0\n"
                              "4    eth0            ff0e0000000000000000000000000101     1 00000004 0\n"
                              "4    eth0            ff02short     1 00000004 0\n";
    // Each line holds an index, a name and 32 hex digits, and a line with a short address is
    // skipped. The link-scoped ff02 groups take their interface as scope, while the ff0e group
    // does not.
    EXPECT_EQ(Texts(ParseIpv6AddressLines(igmp6)),
              (std::vector<std::string>{"[ff02::1%1] on 1", "[ff02::1:ff00:2%4] on 4", "[ff0e::101] on 4"}));

    const std::string anycast6 = "4    eth0            fd000000000000000000000000000000     1\n"
                                 "4    eth0            fe800000000000000000000000000000     1\n";
    // The fe80 anycast address takes the interface scope, while the fd00 one does not.
    EXPECT_EQ(Texts(ParseIpv6AddressLines(anycast6)),
              (std::vector<std::string>{"[fd00::] on 4", "[fe80::%4] on 4"}));
}

TEST(ProcNetGroups, MissingFileListsNothingOtherFailuresGiveTheirCode)
{
    QTemporaryDir folder;
    std::vector<GroupAddressRow> rows(1);

    // A missing file counts as success and clears the rows passed in.
    EXPECT_EQ(ReadProcAddressFile(folder.filePath("anycast6").toStdString(), ParseIpv6AddressLines, rows), 0);
    EXPECT_TRUE(rows.empty());
    // Other failures return their errno, as here when the path is a directory.
    EXPECT_EQ(ReadProcAddressFile(folder.path().toStdString(), ParseIpv6AddressLines, rows), EISDIR);
}

KernelAddress Kernel(int family, const char* text, std::uint32_t flags,
                     std::uint8_t scope = RT_SCOPE_UNIVERSE, std::uint8_t protocol = IFAPROT_UNSPEC)
{
    KernelAddress address;
    address.Family = static_cast<std::uint8_t>(family);
    inet_pton(family, text, address.Bytes);
    address.PrefixLength = family == AF_INET ? 24 : 64;
    // The next test expects a link-scoped address to take this index 7 as its scope id.
    address.InterfaceIndex = 7;
    address.Flags = flags;
    address.Scope = scope;
    address.Protocol = protocol;
    return address;
}

TEST(UnicastRowFromKernel, LinuxAddressKindsMapToOrigins)
{
    const struct
    {
        const char* what;
        KernelAddress address;
        std::int32_t prefixOrigin;
        std::int32_t suffixOrigin;
    } cases[] = {
        {"loopback", Kernel(AF_INET, "127.0.0.1", IFA_F_PERMANENT, RT_SCOPE_HOST), 2, 2},
        {"IPv6 loopback", Kernel(AF_INET6, "::1", IFA_F_PERMANENT, RT_SCOPE_HOST, IFAPROT_KERNEL_LO), 2, 2},
        {"link-local", Kernel(AF_INET6, "fe80::1", IFA_F_PERMANENT, RT_SCOPE_LINK, IFAPROT_KERNEL_LL), 2, 2},
        {"IPv4 link-local", Kernel(AF_INET, "169.254.3.4", 0, RT_SCOPE_LINK), 2, 2},
        {"static", Kernel(AF_INET, "192.0.2.2", IFA_F_PERMANENT), 1, 1},
        {"static IPv6", Kernel(AF_INET6, "fd00::2", IFA_F_PERMANENT | IFA_F_NODAD), 1, 1},
        {"DHCP", Kernel(AF_INET, "192.168.1.20", 0), 3, 3},
        {"DHCP secondary", Kernel(AF_INET, "192.168.1.21", IFA_F_SECONDARY), 3, 3},
        {"DHCPv6", Kernel(AF_INET6, "2001:db8::10", 0), 3, 3},
        {"router advert",
         Kernel(AF_INET6, "2001:db8::2aa:ff:fe9a:4ca2", 0, RT_SCOPE_UNIVERSE, IFAPROT_KERNEL_RA), 4, 4},
        {"managed by the network manager",
         Kernel(AF_INET6, "2001:db8::5", IFA_F_MANAGETEMPADDR | IFA_F_NOPREFIXROUTE), 4, 4},
        {"temporary", Kernel(AF_INET6, "2001:db8::9c1f:3e", IFA_F_TEMPORARY), 4, 5},
        {"stable privacy",
         Kernel(AF_INET6, "2001:db8::77", IFA_F_STABLE_PRIVACY, RT_SCOPE_UNIVERSE, IFAPROT_KERNEL_RA), 4, 5},
    };
    // Host and link scope give 2 for both origins, whatever the flags. Permanent addresses without
    // a kernel protocol give 1, and addresses without flags give 3, secondary or not.
    // Router-advert protocol or the managed-temporary flag give 4. Temporary and stable-privacy
    // addresses keep prefix 4 but take suffix 5.
    for (const auto& c : cases) {
        const UnicastAddressRow row = UnicastRowFromKernel(c.address, 0);
        EXPECT_EQ(row.PrefixOrigin, c.prefixOrigin) << c.what;
        EXPECT_EQ(row.SuffixOrigin, c.suffixOrigin) << c.what;
    }
}

TEST(UnicastRowFromKernel, ScopeLifetimeDadStateAndCreationTime)
{
    KernelAddress linkLocal = Kernel(AF_INET6, "fe80::1", IFA_F_PERMANENT | IFA_F_TENTATIVE, RT_SCOPE_LINK);
    linkLocal.CreatedCentisecs = 250;
    // The second argument is a base timestamp to which the creation time is added.
    const UnicastAddressRow row = UnicastRowFromKernel(linkLocal, 1'000'000'000);
    EXPECT_EQ(SockAddrToText(row.Address), "[fe80::1%7]");
    // Link scope takes interface index 7 as the scope id, so the text gains %7.
    EXPECT_EQ(row.ScopeId, 7u);
    // A permanent address gets the all-ones lifetime.
    EXPECT_EQ(row.ValidLifetime, 0xFFFFFFFFu);
    EXPECT_EQ(row.DadState, DadStateTentative);
    // 250 centiseconds are 2.5 seconds, which is 25,000,000 units of 100 nanoseconds added to the
    // base.
    EXPECT_EQ(row.CreationTimeStamp, 1'000'000'000 + 25'000'000);

    const struct
    {
        std::uint32_t flags;
        std::int32_t dadState;
    } states[] = {{0, DadStatePreferred},
                  {IFA_F_DEPRECATED, DadStateDeprecated},
                  {IFA_F_DADFAILED | IFA_F_TENTATIVE, DadStateDuplicate}};
    for (const auto& s : states) {
        const UnicastAddressRow global = UnicastRowFromKernel(Kernel(AF_INET6, "2001:db8::1", s.flags), 0);
        EXPECT_EQ(global.DadState, s.dadState) << s.flags;
        // The DAD failure flag outranks tentative, and global addresses get scope id 0.
        EXPECT_EQ(global.ScopeId, 0u);
    }
}

// An RTM_NEWADDR message as the kernel sends it.
class AddressMessage
{
public:
    AddressMessage(std::uint8_t family, std::uint8_t prefixLength, std::uint32_t interfaceIndex)
    {
        // The netlink header comes first and the ifaddrmsg follows it. The length covers only
        // these two until attributes are added.
        auto* header = reinterpret_cast<nlmsghdr*>(m_buffer);
        header->nlmsg_type = RTM_NEWADDR;
        header->nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
        auto* address = static_cast<ifaddrmsg*>(NLMSG_DATA(header));
        address->ifa_family = family;
        address->ifa_prefixlen = prefixLength;
        address->ifa_index = interfaceIndex;
    }

    void Add(std::uint16_t type, const void* data, size_t size)
    {
        auto* header = reinterpret_cast<nlmsghdr*>(m_buffer);
        // Each attribute goes at the aligned end of the message so far, and the message length is
        // then rounded up past it, matching the kernel's layout.
        auto* attribute = reinterpret_cast<rtattr*>(m_buffer + NLMSG_ALIGN(header->nlmsg_len));
        attribute->rta_type = type;
        attribute->rta_len = static_cast<std::uint16_t>(RTA_LENGTH(size));
        std::memcpy(RTA_DATA(attribute), data, size);
        header->nlmsg_len = NLMSG_ALIGN(header->nlmsg_len) + RTA_ALIGN(attribute->rta_len);
    }

    const nlmsghdr& Header() const { return *reinterpret_cast<const nlmsghdr*>(m_buffer); }

private:
    // Aligned for nlmsghdr so the header casts are well aligned, and zero-filled so padding bytes
    // are zero.
    alignas(nlmsghdr) char m_buffer[512] = {};
};

TEST(ParseKernelAddress, TakesOurEndOfAPointToPointLinkAndTheKernelsDetails)
{
    AddressMessage message(AF_INET, 32, 9);
    in_addr peer{};
    in_addr local{};
    inet_pton(AF_INET, "10.8.0.1", &peer);
    inet_pton(AF_INET, "10.8.0.6", &local);
    // On a point-to-point link IFA_ADDRESS holds the peer and IFA_LOCAL our own end, and the
    // parsed address must be the local one.
    message.Add(IFA_ADDRESS, &peer, sizeof(peer));
    message.Add(IFA_LOCAL, &local, sizeof(local));
    const std::uint32_t flags = IFA_F_PERMANENT | IFA_F_NOPREFIXROUTE;
    message.Add(IFA_FLAGS, &flags, sizeof(flags));
    // The valid lifetime is taken from the second field and the creation time from the third.
    const ifa_cacheinfo cache{100, 3600, 12345, 12345};
    message.Add(IFA_CACHEINFO, &cache, sizeof(cache));
    KernelAddress address;

    ASSERT_TRUE(ParseKernelAddress(message.Header(), address));

    EXPECT_EQ(SockAddrToText(UnicastRowFromKernel(address, 0).Address), "10.8.0.6");
    EXPECT_EQ(address.PrefixLength, 32);
    EXPECT_EQ(address.InterfaceIndex, 9u);
    EXPECT_EQ(address.Flags, flags);
    EXPECT_EQ(address.ValidLifetime, 3600u);
    EXPECT_EQ(address.CreatedCentisecs, 12345u);

    AddressMessage withoutAddress(AF_INET6, 64, 9);
    // A message without any address attribute is rejected.
    EXPECT_FALSE(ParseKernelAddress(withoutAddress.Header(), address));
}

} // namespace
