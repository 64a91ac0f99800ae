/*
 * Checks the start-up report's text for serial ports, local addresses and the firewall. Port and
 * Address build the inputs, and each entry function turns a list or a policy into CRLF-joined
 * text.
 */
#include "engine/startup_report.h"
#include "in_memory_firewall_policy.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Builds a serial port from its five fields; the other members keep their defaults.
TSerialPort Port(const char* name, bool active, const char* description, const char* device,
                 const char* location)
{
    TSerialPort port;
    port.PortName = name;
    port.Active = active;
    port.Description = description;
    port.DeviceName = device;
    port.Location = location;
    return port;
}

// Builds an address whose interface alias and description are fixed, so only address, mask and
// state vary.
TIpAddrInfo Address(const char* address, const char* mask, const char* state)
{
    TIpAddrInfo info;
    info.IpAddress = address;
    info.IpMask = mask;
    info.IpState = state;
    info.InterfaceAlias = "eth0";
    info.InterfaceDesc = "virtio_net";
    return info;
}

TEST(StartupReport, SerialPortLines)
{
    // With no ports the entry is empty, not a header.
    EXPECT_EQ(SerialPortsEntry({}), "");
    // An active port gives its description, then device and location, joined by ", ", with empty
    // parts left out. An inactive port gives REMOVED and its description. The lines are joined by
    // CRLF, with none after the last.
    EXPECT_EQ(SerialPortsEntry({Port("ttyS0", true, "16550A", "serial", "pnp0/00:00"),
                                Port("ttyS1", false, "Legacy", "", ""),
                                Port("ttyUSB0", true, "FT232R", "", "usb1")}),
              "ttyS0 16550A, serial, pnp0/00:00\r\n"
              "ttyS1 REMOVED - Legacy\r\n"
              "ttyUSB0 FT232R, usb1");
}

TEST(StartupReport, AddressLinesLeaveOutLoopbackAndMulticast)
{
    // Loopback addresses and those in the Multicast state are dropped; link-local ones stay. Each
    // kept line ends in CRLF after the header.
    EXPECT_EQ(LocalAddressesEntry({Address("127.0.0.1", "255.0.0.0", "Manual"),
                                   Address("192.168.1.5", "255.255.255.0", "Dhcp"),
                                   Address("[::1]", "/128", "Manual"), Address("224.0.0.1", "", "Multicast"),
                                   Address("[fe80::1%2]", "/64", "Link Layer"),
                                   Address("[ff02::1]", "", "Multicast")}),
              "Local PC Addresses: \r\n"
              "192.168.1.5/255.255.255.0 on eth0 (virtio_net)\r\n"
              "[fe80::1%2]/64 on eth0 (virtio_net)\r\n");
    // When every address is filtered out, the header alone remains.
    EXPECT_EQ(LocalAddressesEntry(
                  {Address("127.0.0.1", "255.0.0.0", "Manual"), Address("224.0.0.1", "", "Multicast")}),
              "Local PC Addresses: \r\n");
}

// Without an application firewall (Linux) the entry says that no rule is managed; with one, it gives the
// rules' result or why the firewall could not be reached.
TEST(StartupReport, FirewallEntry)
{
    const std::string program = "/opt/pylfex5/pylfex5";
    // On this system the policy given leads to the not-managed line.
    EXPECT_EQ(FirewallEntry(SystemFirewallPolicy(), program), "Firewall Rules: Not Managed on This System");

    InMemoryFirewallPolicy policy;
    // A reachable policy adds both rules, and their lines are joined by CRLF.
    EXPECT_EQ(FirewallEntry(&policy, program),
              "Windows Firewall Rule: Firewall Rule Added: Pylfex5 (All-In) for: " + program +
                  "\r\nFirewall Rule Added: Pylfex5 (All-Out) for: " + program);
    policy.ServiceRunning = false;
    EXPECT_EQ(FirewallEntry(&policy, program), "Windows Firewall Rule: Windows Firewall Service Not Running");
    InMemoryFirewallPolicy failing;
    // A failure while adding a rule is reported with its message.
    failing.AddError = std::make_exception_ptr(std::runtime_error("out of memory"));
    EXPECT_EQ(FirewallEntry(&failing, program), "Failed to Access Firewall - out of memory");
}

} // namespace
