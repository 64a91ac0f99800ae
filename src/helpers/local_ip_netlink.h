#pragma once

#include "helpers/local_ip_tables.h"

#include <cstdint>
#include <functional>
#include <linux/netlink.h>

// Sends one rtnetlink dump request (RTM_GETADDR, RTM_GETLINK...) for the Linux address family and hands
// every answer message to onMessage. Returns 0, or the errno code of the socket or of the kernel's answer.
int RtnetlinkDump(std::uint16_t requestType, std::uint8_t family,
                  const std::function<void(const nlmsghdr&)>& onMessage);

// Whether an rtnetlink socket can be opened at all.
bool RtnetlinkAvailable();

// One address of the kernel's address dump, as it describes it.
struct KernelAddress
{
    std::uint8_t Family = 0; // AF_INET or AF_INET6
    std::uint8_t Bytes[16] = {};
    std::uint8_t PrefixLength = 0;
    std::uint32_t InterfaceIndex = 0;
    std::uint8_t Scope = 0;    // RT_SCOPE_*
    std::uint32_t Flags = 0;   // IFA_F_*
    std::uint8_t Protocol = 0; // IFAPROT_*, 0 on kernels that do not say
    std::uint32_t ValidLifetime = 0xFFFFFFFF;
    std::uint32_t CreatedCentisecs = 0; // hundredths of a second after boot
};

// The address of one RTM_NEWADDR message; false for a message that holds none.
bool ParseKernelAddress(const nlmsghdr& message, KernelAddress& address);

// The row the address list takes, with Linux's address kinds mapped to origins: loopback and link-local
// addresses are well known; static ones manual; IPv6 addresses of router advertisements (the kernel's mark,
// or the flags of addresses whose temporary addresses are managed) have a router-advertised prefix, with a
// random suffix for temporary and stable-privacy addresses and a link-layer suffix otherwise; other
// addresses with a lifetime come from DHCP.
UnicastAddressRow UnicastRowFromKernel(const KernelAddress& address, std::int64_t bootTimeStamp);

// The wall-clock moment of boot in 100-nanosecond units since 1 January 1601, UTC.
std::int64_t BootTimeStamp();
