/*
 * Builds three startup report entries as plain strings: the serial ports, the local addresses and
 * the firewall rule state. The functions share no state and may be called in any order.
 */
#include "engine/startup_report.h"

#include "helpers/firewall_rules.h"
#include "platform/exception.h"

std::string SerialPortsEntry(const TSerialPorts& ports)
{
    std::string text;
    for (const TSerialPort& port : ports) {
        // The CR LF goes only between ports, so there is no trailing line end and an empty list
        // gives an empty string.
        if (!text.empty()) {
            text += "\r\n";
        }
        text += port.PortName;
        if (!port.Active) {
            text += " REMOVED -";
        }
        text += " " + port.Description;
        if (!port.DeviceName.empty()) {
            text += ", " + port.DeviceName;
        }
        if (!port.Location.empty()) {
            text += ", " + port.Location;
        }
    }
    return text;
}

std::string LocalAddressesEntry(const TIpAddrInfos& addresses)
{
    std::string text = "Local PC Addresses: \r\n";
    for (const TIpAddrInfo& address : addresses) {
        // Multicast entries and both loopback addresses are left out; every other address gets a
        // line.
        if (address.IpState == "Multicast" || address.IpAddress == "127.0.0.1" ||
            address.IpAddress == "[::1]") {
            continue;
        }
        // A mask that already starts with "/" is appended as is, as in "fe80::1" with "/64" giving
        // "fe80::1/64". Any other mask gets a "/" put in front of it.
        const bool maskHasSlash = !address.IpMask.empty() && address.IpMask.front() == '/';
        text += address.IpAddress + (maskHasSlash ? "" : "/") + address.IpMask + " on " +
                address.InterfaceAlias + " (" + address.InterfaceDesc + ")\r\n";
    }
    return text;
}

std::string FirewallEntry(FirewallPolicy* policy, const std::string& programPath)
{
    if (policy == nullptr) {
        return "Firewall Rules: Not Managed on This System";
    }
    try {
        std::string result;
        SetFirewallRules(*policy, "Pylfex5", "Vorlix", "Pylfex5", programPath, 3, result);
        return "Windows Firewall Rule: " + result;
    } catch (const std::exception& error) {
        return "Failed to Access Firewall - " + ExceptionText(error);
    }
}
