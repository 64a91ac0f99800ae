/*
 * Builds the serial device list from sysfs. Each /sys/class/tty entry whose device link resolves
 * becomes a SerialDevice; its hardware folder is found by climbing past serial-base devices, and
 * the driver, UART type and udev properties are recorded. Properties are read later, on demand:
 * names from the stored udev properties, hardware id and location from sysfs folders between the
 * hardware and /sys/devices. Presence and node status depend only on a bound driver and the UART
 * check.
 */
#include "helpers/serial_devices.h"

#include "helpers/system_files.h"
#include "helpers/udev_database.h"
#include "platform/code_page.h"
#include "platform/sysroot.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Serial-core drivers of newer kernels put their own port and controller devices between the tty and the
// hardware; the driver that matters is the hardware's.
constexpr const char* kSerialCoreBus = "serial-base";

std::string SystemText(const std::string& utf8)
{
    return QStringToAnsi(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// With an error code, weakly_canonical returns an empty path on failure. An absolute folder is
// then never inside it, so hardware ids and sysfs locations come out empty.
fs::path DevicesRoot()
{
    std::error_code error;
    return fs::weakly_canonical(SysrootPath("/sys/devices"), error);
}

bool InsideDevices(const fs::path& folder, const fs::path& devicesRoot)
{
    // The relative path is empty for unrelated roots, starts with ".." outside the root, and is
    // "." for the root itself. All three count as outside, so /sys/devices/x is inside and
    // /sys/devices is not.
    const fs::path relative = folder.lexically_relative(devicesRoot);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

fs::path HardwareFolder(fs::path device, const fs::path& devicesRoot)
{
    // The parent check stops the climb at the devices root, even if a serial-base device sits
    // directly below it.
    while (LinkTargetName(device / "subsystem") == kSerialCoreBus &&
           InsideDevices(device.parent_path(), devicesRoot)) {
        device = device.parent_path();
    }
    return device;
}

// The udev database entry of a character device is named after its major and minor numbers.
std::map<std::string, std::string> UdevPropertiesOfTty(const fs::path& ttyFolder)
{
    // The dev file holds "major:minor", so "4:64" is looked up as /run/udev/data/c4:64. Without
    // the file the property map is empty.
    const std::optional<std::string> devNumbers = ReadFirstLine(ttyFolder / "dev");
    return devNumbers ? ReadUdevProperties(SysrootPath("/run/udev/data/c" + *devNumbers))
                      : std::map<std::string, std::string>();
}

bool UartFound(const fs::path& ttyFolder)
{
    const std::optional<std::string> type = ReadFirstLine(ttyFolder / "type");
    // A missing type file counts as a UART. A type of only zeros and spaces, such as "0", means
    // none was found, while "4" means one was.
    return !type || type->find_first_not_of("0 ") != std::string::npos;
}

std::optional<SerialDevice> ReadSerialDevice(const fs::path& ttyFolder, const fs::path& devicesRoot)
{
    std::error_code error;
    // canonical fails when the tty has no device link, so such ttys are left out of the list.
    const fs::path device = fs::canonical(ttyFolder / "device", error);
    if (error) {
        return std::nullopt;
    }
    SerialDevice serial;
    serial.PortName = SystemText(ttyFolder.filename().string());
    const fs::path hardware = HardwareFolder(device, devicesRoot);
    serial.HardwarePath = hardware.string();
    // The driver is taken from the hardware folder, because the tty's own device may be a
    // serial-base one.
    serial.DriverName = SystemText(LinkTargetName(hardware / "driver"));
    serial.HasUart = UartFound(ttyFolder);
    serial.UdevProperties = UdevPropertiesOfTty(ttyFolder);
    return serial;
}

std::optional<std::string> UdevName(const SerialDevice& device, const std::string& kind)
{
    const std::optional<std::string> name = UdevNameOf(device.UdevProperties, kind);
    return name ? std::optional<std::string>(SystemText(*name)) : std::nullopt;
}

// The first hardware id: the module alias the kernel matches drivers by, or a plug-and-play id.
std::optional<std::string> HardwareId(const SerialDevice& device)
{
    const fs::path devicesRoot = DevicesRoot();
    // The walk goes from the hardware folder upward while it stays inside /sys/devices. In each
    // folder modalias is tried before id, and the first readable non-empty line wins.
    for (fs::path folder = device.HardwarePath; InsideDevices(folder, devicesRoot);
         folder = folder.parent_path()) {
        for (const char* idFile : {"modalias", "id"}) {
            if (std::optional<std::string> id = ReadFirstLine(folder / idFile)) {
                return SystemText(*id);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> Location(const SerialDevice& device)
{
    // The udev ID_PATH wins; otherwise the location is the hardware path relative to /sys/devices,
    // and nothing when it lies outside.
    if (const auto path = device.UdevProperties.find("ID_PATH"); path != device.UdevProperties.end()) {
        return SystemText(path->second);
    }
    const fs::path devicesRoot = DevicesRoot();
    if (!InsideDevices(device.HardwarePath, devicesRoot)) {
        return std::nullopt;
    }
    return SystemText(fs::path(device.HardwarePath).lexically_relative(devicesRoot).string());
}

} // namespace

std::vector<SerialDevice> ListSerialDevices()
{
    std::vector<SerialDevice> devices;
    const fs::path devicesRoot = DevicesRoot();
    std::error_code error;
    // Stepping with an error code: a tty that goes away while we read ends the list instead of throwing.
    for (fs::directory_iterator entry(SysrootPath("/sys/class/tty"), error);
         !error && entry != fs::directory_iterator(); entry.increment(error)) {
        if (std::optional<SerialDevice> device = ReadSerialDevice(entry->path(), devicesRoot)) {
            devices.push_back(std::move(*device));
        }
    }
    // This is plain byte order, so ttyS10 sorts before ttyS2. Names from one directory are
    // distinct, so stability does not matter.
    std::sort(devices.begin(), devices.end(),
              [](const SerialDevice& a, const SerialDevice& b) { return a.PortName < b.PortName; });
    return devices;
}

bool SerialDevicePresent(const SerialDevice& device)
{
    return !device.DriverName.empty() && device.HasUart;
}

std::optional<std::string> ReadDeviceProperty(const SerialDevice& device, DeviceProperty property)
{
    switch (property) {
    case DeviceProperty::FriendlyName:
        // Linux devices carry no friendly name; the port list makes one from the description.
        return std::nullopt;
    case DeviceProperty::Description:
        return UdevName(device, "MODEL");
    case DeviceProperty::Manufacturer:
        return UdevName(device, "VENDOR");
    case DeviceProperty::HardwareId:
        return HardwareId(device);
    case DeviceProperty::Location:
        return Location(device);
    }
    // Reached only for a value outside the enumerators.
    return std::nullopt;
}

DevNodeStatus QueryDevNodeStatus(const SerialDevice& device)
{
    if (!SerialDevicePresent(device)) {
        return {ENODEV, 0, 0};
    }
    // A present device always gets the same two flags and Problem 0.
    return {0, DN_DRIVER_LOADED | DN_STARTED, 0};
}
