/*
 * Reads local group addresses from the kernel's text files. ReadProcAddressFile reads a whole file
 * and hands the text to one of two parsers. In the IPv4 listing, a line that starts with a tab
 * names a group of the interface given by the last line without a tab. In the IPv6 listing, each
 * line starts with an index, a name and 32 hex digits.
 */
#include "helpers/local_ip_proc_groups.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace {

bool ParseHexByte(const char* digits, std::uint8_t& value)
{
    unsigned int parsed = 0;
    // "%2x" reads at most two hex digits starting at the given position.
    if (std::sscanf(digits, "%2x", &parsed) != 1) {
        return false;
    }
    value = static_cast<std::uint8_t>(parsed);
    return true;
}

bool ParseIpv6Hex(const std::string& hex, in6_addr& address)
{
    // Checking length and digits first means each pair fed to sscanf is exactly two hex digits.
    // sscanf on its own would accept a sign or stop early.
    if (hex.size() != 32 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    for (size_t i = 0; i < 16; ++i) {
        if (!ParseHexByte(hex.c_str() + 2 * i, address.s6_addr[i])) {
            return false;
        }
    }
    return true;
}

// Interface-local (ff01::/16) and link-local (ff02::/16, fe80::/10) addresses need the interface as scope.
bool IsLinkScoped(const in6_addr& address)
{
    const std::uint8_t* bytes = address.s6_addr;
    const bool linkMulticast = bytes[0] == 0xFF && ((bytes[1] & 0x0F) == 1 || (bytes[1] & 0x0F) == 2);
    return linkMulticast || (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80);
}

} // namespace

std::vector<GroupAddressRow> ParseIgmpGroups(const std::string& text)
{
    std::vector<GroupAddressRow> rows;
    std::istringstream lines(text);
    std::string line;
    std::uint32_t interfaceIndex = 0;
    bool inInterface = false;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            continue;
        }
        if (line.front() != '\t') {
            unsigned int index = 0;
            // A header line that does not start with a number makes every group line below it be
            // skipped until the next header.
            inInterface = std::sscanf(line.c_str(), "%u", &index) == 1;
            interfaceIndex = index;
            continue;
        }
        unsigned int group = 0;
        char end = 0;
        // The eight hex digits must be followed by a blank or tab, so a line with a longer or
        // unterminated number is skipped.
        if (!inInterface || std::sscanf(line.c_str(), " %8x%c", &group, &end) != 2 ||
            (end != ' ' && end != '\t')) {
            continue;
        }
        // The kernel prints the address as it lies in memory, read as a number of this machine.
        const std::uint32_t networkOrder = group;
        GroupAddressRow row;
        row.Address.Ipv4.sin_family = AF_INET;
        // For example, on a little-endian machine "010000E0" reads as 0x010000E0, whose memory
        // bytes E0 00 00 01 give 224.0.0.1.
        std::memcpy(&row.Address.Ipv4.sin_addr, &networkOrder, sizeof(networkOrder));
        row.InterfaceIndex = interfaceIndex;
        rows.push_back(row);
    }
    return rows;
}

std::vector<GroupAddressRow> ParseIpv6AddressLines(const std::string& text)
{
    std::vector<GroupAddressRow> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream columns(line);
        std::uint32_t interfaceIndex = 0;
        std::string interfaceName;
        std::string hex;
        GroupAddressRow row;
        // Only the first three columns are read. A line that is short or has a malformed address
        // is skipped.
        if (!(columns >> interfaceIndex >> interfaceName >> hex) ||
            !ParseIpv6Hex(hex, row.Address.Ipv6.sin6_addr)) {
            continue;
        }
        row.Address.Ipv6.sin6_family = AF_INET6;
        row.InterfaceIndex = interfaceIndex;
        // Link-scoped and interface-local addresses get their interface index as scope id; all
        // others get 0.
        row.ScopeId = IsLinkScoped(row.Address.Ipv6.sin6_addr) ? interfaceIndex : 0;
        row.Address.Ipv6.sin6_scope_id = row.ScopeId;
        rows.push_back(row);
    }
    return rows;
}

int ReadProcAddressFile(const std::string& fileName,
                        std::vector<GroupAddressRow> (*parse)(const std::string& text),
                        std::vector<GroupAddressRow>& rows)
{
    rows.clear();
    const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file means no addresses and counts as success; any other open error is
        // returned.
        return errno == ENOENT ? 0 : errno;
    }
    std::string text;
    char chunk[4096];
    int error = 0;
    for (;;) {
        const ssize_t received = read(fd, chunk, sizeof(chunk));
        // The loop reads until read returns 0, because such files can arrive in pieces smaller
        // than the buffer.
        if (received == 0) {
            break;
        }
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        text.append(chunk, static_cast<size_t>(received));
    }
    close(fd);
    if (error != 0) {
        // On a read error rows stay empty, since they were cleared at the start.
        return error;
    }
    rows = parse(text);
    return 0;
}
