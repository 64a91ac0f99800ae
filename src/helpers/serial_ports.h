#pragma once

#include <string>
#include <vector>

// One serial port of the machine.
struct TSerialPort
{
    std::string PortName;     // the tty's name; its device is /dev/ + PortName
    std::string SortKey;      // see SerialPortSortKey
    std::string DeviceName;   // the driver, for a port that can be used now; else empty
    std::string FriendlyName; // the device's name, or description (or driver) + " (" + PortName + ")"
    std::string Description;
    std::string Manufacturer;
    std::string HardwareId;
    std::string Location;
    std::string StatusText; // "Flags=XXXXXXXX Problem=N", or "Error=N" when the device is not there
    bool Active = false;    // can be used now
};
using TSerialPorts = std::vector<TSerialPort>;

// Rebuilds Ports from nothing: first the ports that can be used now, sorted, then the devices of the port
// classes, each new one put at its sorted place; IncludeAll adds the installed ports that are not present
// (legacy ports without a UART). Returns the number of entries.
int EnumSerialPorts(TSerialPorts& Ports, bool IncludeAll);

// For a name beginning with "COM" the characters after it (at most 9), "00" in front when the whole name
// has 4 characters and "0" when it has 5; "xxx" for every other name.
std::string SerialPortSortKey(const std::string& portName);
