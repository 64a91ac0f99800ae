/*
 * Answers the address-table queries on Linux. Unicast rows come from an rtnetlink RTM_GETADDR
 * dump, multicast and anycast rows from the /proc/net files parsed by the proc-group helpers, and
 * interface rows from an RTM_GETLINK dump completed with udev data and sysfs. Each table clears
 * its rows, turns a family it does not know into EAFNOSUPPORT, and then appends. ParseKernelLink
 * and LinkKind turn one link message into a KernelLink, which InterfaceTable expands into a row.
 * SystemIpAddressTables hands out one shared instance, and its Load only reports whether rtnetlink
 * can be reached.
 */
#include "helpers/local_ip_netlink.h"
#include "helpers/local_ip_proc_groups.h"
#include "helpers/local_ip_tables.h"
#include "helpers/system_files.h"
#include "helpers/udev_database.h"
#include "platform/code_page.h"

#include <cerrno>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <optional>

namespace {

std::optional<std::uint8_t> LinuxFamily(int family)
{
    // AF_UNSPEC makes the dump return both families. Any other value gives nothing, and the tables
    // answer that with EAFNOSUPPORT.
    switch (family) {
    case IpFamilyAll:
        return AF_UNSPEC;
    case IpFamilyIpv4:
        return AF_INET;
    case IpFamilyIpv6:
        return AF_INET6;
    default:
        return std::nullopt;
    }
}

bool Includes(int family, int wanted)
{
    return family == IpFamilyAll || family == wanted;
}

int AppendProcFile(const char* fileName, std::vector<GroupAddressRow> (*parse)(const std::string&),
                   std::vector<GroupAddressRow>& rows)
{
    std::vector<GroupAddressRow> fileRows;
    // Whatever the file gave is appended even when its code is not 0, and rows already in the
    // output stay ahead of it.
    const int result = ReadProcAddressFile(fileName, parse, fileRows);
    rows.insert(rows.end(), fileRows.begin(), fileRows.end());
    return result;
}

// Interface texts lose their blanks and control characters at both ends.
std::string TrimmedText(const std::string& utf8)
{
    // Every byte up to and including space counts as padding. Bytes of 0x80 and above are never
    // padding, so UTF-8 letters at the ends survive; for example "  eth0\n" becomes "eth0".
    const auto isPadding = [](char ch) { return static_cast<unsigned char>(ch) <= ' '; };
    size_t first = 0;
    size_t last = utf8.size();
    while (first < last && isPadding(utf8[first])) {
        ++first;
    }
    // The last > first test makes a text of only padding come out empty.
    while (last > first && isPadding(utf8[last - 1])) {
        --last;
    }
    const std::string trimmed = utf8.substr(first, last - first);
    // The trimmed UTF-8 is converted by QStringToAnsi, so row texts are not UTF-8.
    return QStringToAnsi(QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size())));
}

struct KernelLink
{
    std::uint32_t Index = 0;
    std::string Name;
    std::string Kind; // the software driver of a virtual link: bridge, veth, ifb...
};

std::string LinkKind(const rtattr* linkInfo)
{
    // IFLA_LINKINFO holds nested attributes of its own. strnlen bounded by the payload stops at
    // the end of an unterminated kind. A link without IFLA_INFO_KIND gives an empty kind.
    int length = static_cast<int>(RTA_PAYLOAD(linkInfo));
    for (const auto* nested = static_cast<const rtattr*>(RTA_DATA(linkInfo)); RTA_OK(nested, length);
         nested = RTA_NEXT(nested, length)) {
        if (nested->rta_type == IFLA_INFO_KIND) {
            return std::string(static_cast<const char*>(RTA_DATA(nested)),
                               strnlen(static_cast<const char*>(RTA_DATA(nested)), RTA_PAYLOAD(nested)));
        }
    }
    return {};
}

std::optional<KernelLink> ParseKernelLink(const nlmsghdr& message)
{
    // The length test comes before NLMSG_DATA is read, so a short or foreign message is dropped.
    if (message.nlmsg_type != RTM_NEWLINK || message.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) {
        return std::nullopt;
    }
    const auto* header = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
    KernelLink link;
    link.Index = static_cast<std::uint32_t>(header->ifi_index);
    // IFLA_PAYLOAD counts only the attributes after the ifinfomsg header, and RTA_OK ends the walk
    // at a truncated attribute.
    int length = static_cast<int>(IFLA_PAYLOAD(&message));
    for (const auto* attribute = IFLA_RTA(header); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        const auto* text = static_cast<const char*>(RTA_DATA(attribute));
        if (attribute->rta_type == IFLA_IFNAME) {
            link.Name.assign(text, strnlen(text, RTA_PAYLOAD(attribute)));
        } else if (attribute->rta_type == IFLA_LINKINFO) {
            link.Kind = LinkKind(attribute);
        }
    }
    return link;
}

// The adapter's model as the hardware database names it, else its driver, else the kind of virtual link.
std::string InterfaceDescription(const KernelLink& link)
{
    // The vendor is used only in front of a model: vendor "V" and model "M" give "V M". A vendor
    // without a model is dropped.
    const auto udev = ReadUdevProperties("/run/udev/data/n" + std::to_string(link.Index));
    const std::optional<std::string> vendor = UdevNameOf(udev, "VENDOR");
    if (const std::optional<std::string> model = UdevNameOf(udev, "MODEL")) {
        return vendor ? *vendor + " " + *model : *model;
    }
    // A link with no device/driver link gives an empty driver and falls back to Kind, which may
    // itself be empty.
    const std::string driver = LinkTargetName("/sys/class/net/" + link.Name + "/device/driver");
    return driver.empty() ? link.Kind : driver;
}

class LinuxIpAddressTables : public IpAddressTables
{
public:
    bool Load() override { return RtnetlinkAvailable(); }

    int UnicastTable(int family, std::vector<UnicastAddressRow>& rows) override
    {
        rows.clear();
        const std::optional<std::uint8_t> linuxFamily = LinuxFamily(family);
        if (!linuxFamily) {
            return EAFNOSUPPORT;
        }
        // The boot time is taken once, so every row of this dump is stamped from the same base.
        const std::int64_t bootTimeStamp = BootTimeStamp();
        // Messages that ParseKernelAddress rejects are skipped. Rows added before the dump fails
        // stay in rows, and the dump's code is returned.
        return RtnetlinkDump(RTM_GETADDR, *linuxFamily, [&](const nlmsghdr& message) {
            KernelAddress address;
            if (ParseKernelAddress(message, address)) {
                rows.push_back(UnicastRowFromKernel(address, bootTimeStamp));
            }
        });
    }

    int MulticastTable(int family, std::vector<GroupAddressRow>& rows) override
    {
        rows.clear();
        if (!LinuxFamily(family)) {
            return EAFNOSUPPORT;
        }
        int result = 0;
        // For IpFamilyAll, IPv4 is read first. A failed /proc/net/igmp returns its code without
        // any IPv6 rows.
        if (Includes(family, IpFamilyIpv4)) {
            result = AppendProcFile("/proc/net/igmp", ParseIgmpGroups, rows);
        }
        if (result == 0 && Includes(family, IpFamilyIpv6)) {
            result = AppendProcFile("/proc/net/igmp6", ParseIpv6AddressLines, rows);
        }
        return result;
    }

    int AnycastTable(int family, std::vector<GroupAddressRow>& rows) override
    {
        rows.clear();
        if (!LinuxFamily(family)) {
            return EAFNOSUPPORT;
        }
        // IPv4 has no anycast addresses of its own.
        return Includes(family, IpFamilyIpv6)
                   ? AppendProcFile("/proc/net/anycast6", ParseIpv6AddressLines, rows)
                   : 0;
    }

    int InterfaceTable(std::vector<InterfaceRow>& rows) override
    {
        rows.clear();
        std::vector<KernelLink> links;
        // A failed dump returns its code with rows still empty. The per-link sysfs and udev reads
        // happen only after the whole dump has been collected.
        const int result = RtnetlinkDump(RTM_GETLINK, AF_UNSPEC, [&](const nlmsghdr& message) {
            if (std::optional<KernelLink> link = ParseKernelLink(message)) {
                links.push_back(std::move(*link));
            }
        });
        if (result != 0) {
            return result;
        }
        for (const KernelLink& link : links) {
            InterfaceRow row;
            row.InterfaceIndex = link.Index;
            row.InterfaceName = TrimmedText(link.Name);
            row.InterfaceDesc = TrimmedText(InterfaceDescription(link));
            // A missing ifalias file, or an alias that is only blanks, leaves the alias empty, so
            // the interface name is used.
            row.InterfaceAlias =
                TrimmedText(ReadFirstLine("/sys/class/net/" + link.Name + "/ifalias").value_or(""));
            if (row.InterfaceAlias.empty()) {
                row.InterfaceAlias = row.InterfaceName;
            }
            rows.push_back(std::move(row));
        }
        return 0;
    }
};

} // namespace

IpAddressTables& SystemIpAddressTables()
{
    // The function-local static is built on the first call, and every caller gets that same
    // object.
    static LinuxIpAddressTables tables;
    return tables;
}
