#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The machine's serial devices as sysfs and the udev database describe them: every tty of
// /sys/class/tty that has a device behind it. All paths go through SysrootPath, so tests can supply a
// made-up machine. Texts are in the program's 8-bit code page.

struct SerialDevice
{
    std::string PortName;     // the tty's name, such as ttyS0 or ttyUSB0; the device is /dev/ + PortName
    std::string DriverName;   // the driver of the hardware behind the port; empty when none is bound
    bool HasUart = true;      // false for a legacy port whose UART was not found (type 0)
    std::string HardwarePath; // sysfs folder of the hardware device
    std::map<std::string, std::string> UdevProperties;
};

// Every tty with a device, ordered by name; empty when sysfs cannot be read.
std::vector<SerialDevice> ListSerialDevices();

// Usable now: a driver is bound and, for a legacy port, a UART answered.
bool SerialDevicePresent(const SerialDevice& device);

enum class DeviceProperty
{
    FriendlyName,
    Description,
    Manufacturer,
    HardwareId,
    Location,
};

// One property; nothing when the device does not give it.
std::optional<std::string> ReadDeviceProperty(const SerialDevice& device, DeviceProperty property);

// The device node's state in the form the port list reports: Result 0 with Status flags and Problem, or
// the error code of a device that is not there.
struct DevNodeStatus
{
    int Result = 0;
    std::uint32_t Status = 0;
    std::uint32_t Problem = 0;
};
inline constexpr std::uint32_t DN_DRIVER_LOADED = 0x2;
inline constexpr std::uint32_t DN_STARTED = 0x8;

DevNodeStatus QueryDevNodeStatus(const SerialDevice& device);
