#include "engine/startup_report.h"

#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(SerialPortsEntry({}), "");
    EXPECT_EQ(SerialPortsEntry({Port("ttyS0", true, "16550A", "serial", "pnp0/00:00"),
                                Port("ttyS1", false, "Legacy", "", ""),
                                Port("ttyUSB0", true, "FT232R", "", "usb1")}),
              "ttyS0 16550A, serial, pnp0/00:00\r\n"
              "ttyS1 REMOVED - Legacy\r\n"
              "ttyUSB0 FT232R, usb1");
}

TEST(StartupReport, AddressLinesLeaveOutLoopbackAndMulticast)
{
    EXPECT_EQ(LocalAddressesEntry({Address("127.0.0.1", "255.0.0.0", "Manual"),
                                   Address("192.168.1.5", "255.255.255.0", "Dhcp"),
                                   Address("[::1]", "/128", "Manual"), Address("224.0.0.1", "", "Multicast"),
                                   Address("[fe80::1%2]", "/64", "Link Layer"),
                                   Address("[ff02::1]", "", "Multicast")}),
              "Local PC Addresses: \r\n"
              "192.168.1.5/255.255.255.0 on eth0 (virtio_net)\r\n"
              "[fe80::1%2]/64 on eth0 (virtio_net)\r\n");
    EXPECT_EQ(LocalAddressesEntry(
                  {Address("127.0.0.1", "255.0.0.0", "Manual"), Address("224.0.0.1", "", "Multicast")}),
              "Local PC Addresses: \r\n");
}

} // namespace
