#include "helpers/serial_ports.h"

#include "helpers/serial_devices.h"
#include "helpers/serial_port_order.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

constexpr size_t kMaxDeviceNameLength = 99;
// Longer names would not fit the device key's 32-byte value.
constexpr size_t kMaxDevicePortNameLength = 31;
// Longer property values would not fit the 1024-byte property buffer.
constexpr size_t kMaxPropertyLength = 1023;

TSerialPort NewPort(const std::string& portName)
{
    TSerialPort port;
    port.PortName = portName;
    port.SortKey = SerialPortSortKey(portName);
    return port;
}

// COM ports by their key as text, every other name after them; within a key by name and number.
bool SerialPortBefore(const TSerialPort& a, const TSerialPort& b)
{
    if (a.SortKey != b.SortKey) {
        return a.SortKey < b.SortKey;
    }
    return PortNameBefore(a.PortName, b.PortName);
}

// The serial device map: every port that can be used now, in port order.
int ListRegistryComPorts(TSerialPorts& Ports, const std::vector<SerialDevice>& devices)
{
    Ports.clear();
    for (const SerialDevice& device : devices) {
        if (!SerialDevicePresent(device)) {
            continue;
        }
        TSerialPort port = NewPort(device.PortName);
        port.DeviceName = device.DriverName.substr(0, kMaxDeviceNameLength);
        port.Description = port.DeviceName;
        port.Active = true;
        Ports.push_back(std::move(port));
    }
    std::stable_sort(Ports.begin(), Ports.end(), SerialPortBefore);
    return static_cast<int>(Ports.size());
}

int IndexOfSerialPort(const TSerialPorts& Ports, const std::string& portName)
{
    const auto found = std::find_if(Ports.begin(), Ports.end(),
                                    [&](const TSerialPort& port) { return port.PortName == portName; });
    return found == Ports.end() ? -1 : static_cast<int>(found - Ports.begin());
}

// The first entry that is not below the new one; the end when there is none.
int FindSerialPortSlot(const TSerialPorts& Ports, const TSerialPort& port)
{
    const auto slot = std::find_if(Ports.begin(), Ports.end(),
                                   [&](const TSerialPort& entry) { return !SerialPortBefore(entry, port); });
    return static_cast<int>(slot - Ports.begin());
}

void InsertSerialPortAt(TSerialPorts& Ports, int slot, TSerialPort port)
{
    Ports.insert(Ports.begin() + slot, std::move(port));
}

int AddSerialPortSorted(TSerialPorts& Ports, TSerialPort port)
{
    const int slot = FindSerialPortSlot(Ports, port);
    InsertSerialPortAt(Ports, slot, std::move(port));
    return slot;
}

// A property that cannot be read, or does not fit, gives an empty text.
std::string DevicePropertyText(const SerialDevice& device, DeviceProperty property)
{
    const std::optional<std::string> text = ReadDeviceProperty(device, property);
    if (!text || text->size() > kMaxPropertyLength) {
        return {};
    }
    return text->substr(0, text->find('\0'));
}

std::string StatusFlagsText(const DevNodeStatus& status)
{
    char flags[9] = {};
    std::snprintf(flags, sizeof(flags), "%08X", status.Status);
    return std::string("Flags=") + flags + " Problem=" + std::to_string(status.Problem);
}

void TakeDevice(TSerialPorts& Ports, const SerialDevice& device)
{
    const std::string& portName = device.PortName;
    if (portName.size() > kMaxDevicePortNameLength || portName.starts_with("USB") ||
        portName.starts_with("LPT")) {
        return;
    }
    int index = IndexOfSerialPort(Ports, portName);
    if (index < 0) {
        index = AddSerialPortSorted(Ports, NewPort(portName));
    }
    TSerialPort& port = Ports[static_cast<size_t>(index)];
    // Properties come from the first device that names the port; the status from the last.
    if (port.FriendlyName.empty()) {
        port.FriendlyName = DevicePropertyText(device, DeviceProperty::FriendlyName);
        port.Description = DevicePropertyText(device, DeviceProperty::Description);
        port.Manufacturer = DevicePropertyText(device, DeviceProperty::Manufacturer);
        port.HardwareId = DevicePropertyText(device, DeviceProperty::HardwareId);
        port.Location = DevicePropertyText(device, DeviceProperty::Location);
    }
    if (port.FriendlyName.empty()) {
        port.FriendlyName =
            (port.Description.empty() ? port.DeviceName : port.Description) + " (" + port.PortName + ")";
    }
    const DevNodeStatus status = QueryDevNodeStatus(device);
    if (status.Result == 0) {
        port.StatusText = StatusFlagsText(status);
        port.Active = (status.Status & DN_STARTED) != 0;
    } else {
        port.StatusText = "Error=" + std::to_string(status.Result);
        port.Active = false;
    }
}

// The device class of ports. Linux keeps modems and machine-control ports as ttys too, so this one class
// holds them all. Without AllDevices only the present devices are taken.
void ScanPortClass(TSerialPorts& Ports, const std::vector<SerialDevice>& devices, bool AllDevices)
{
    for (const SerialDevice& device : devices) {
        if (AllDevices || SerialDevicePresent(device)) {
            TakeDevice(Ports, device);
        }
    }
}

} // namespace

std::string SerialPortSortKey(const std::string& portName)
{
    if (!portName.starts_with("COM")) {
        return "xxx";
    }
    const std::string number = portName.substr(3, 9);
    if (portName.size() == 4) {
        return "00" + number;
    }
    if (portName.size() == 5) {
        return "0" + number;
    }
    return number;
}

int EnumSerialPorts(TSerialPorts& Ports, bool IncludeAll)
{
    const std::vector<SerialDevice> devices = ListSerialDevices();
    ListRegistryComPorts(Ports, devices);
    ScanPortClass(Ports, devices, false);
    if (IncludeAll) {
        ScanPortClass(Ports, devices, true);
    }
    return static_cast<int>(Ports.size());
}
