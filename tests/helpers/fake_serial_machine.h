#pragma once

#include "scoped_env.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// A made-up machine for the serial port list: sysfs device folders with their bus and driver links, ttys
// in /sys/class/tty and udev database entries, all under a temporary folder that PYLFEX5_SYSROOT names.
class FakeSerialMachine
{
public:
    FakeSerialMachine()
    {
        std::filesystem::create_directories(m_root / "sys/class/tty");
        std::filesystem::create_directories(m_root / "sys/devices");
        std::filesystem::create_directories(m_root / "run/udev/data");
    }

    // A device folder below /sys/devices on the given bus, bound to driver unless it is empty.
    void AddDevice(const std::string& devicePath, const std::string& bus, const std::string& driver)
    {
        const std::filesystem::path device = m_root / "sys/devices" / devicePath;
        const std::filesystem::path busFolder = m_root / "sys/bus" / bus;
        std::filesystem::create_directories(device);
        std::filesystem::create_directories(busFolder / "drivers");
        Link(device / "subsystem", busFolder);
        if (!driver.empty()) {
            std::filesystem::create_directories(busFolder / "drivers" / driver);
            Link(device / "driver", busFolder / "drivers" / driver);
        }
    }

    void AddFile(const std::string& path, const std::string& content)
    {
        std::filesystem::create_directories((m_root / path).parent_path());
        std::ofstream(m_root / path, std::ios::binary) << content;
    }

    // A tty whose device is the folder devicePath (empty: a tty without a device, like a console).
    void AddTty(const std::string& name, const std::string& devicePath, const std::string& devNumbers,
                std::optional<int> uartType = std::nullopt, const std::vector<std::string>& udevLines = {})
    {
        const std::filesystem::path parent = devicePath.empty() ? m_root / "sys/devices/virtual/tty"
                                                                : m_root / "sys/devices" / devicePath / "tty";
        const std::filesystem::path tty = parent / name;
        std::filesystem::create_directories(tty);
        Link(m_root / "sys/class/tty" / name, tty);
        std::ofstream(tty / "dev") << devNumbers << "\n";
        if (!devicePath.empty()) {
            Link(tty / "device", m_root / "sys/devices" / devicePath);
        }
        if (uartType) {
            std::ofstream(tty / "type") << *uartType << "\n";
        }
        if (!udevLines.empty()) {
            std::ofstream udev(m_root / "run/udev/data" / ("c" + devNumbers));
            for (const std::string& line : udevLines) {
                udev << line << "\n";
            }
        }
    }

    std::filesystem::path Root() const { return m_root; }

private:
    // Relative links, as sysfs has them, so the tree reads the same wherever it lies.
    static void Link(const std::filesystem::path& link, const std::filesystem::path& target)
    {
        std::filesystem::create_directory_symlink(std::filesystem::relative(target, link.parent_path()),
                                                  link);
    }

    QTemporaryDir m_folder;
    std::filesystem::path m_root = m_folder.path().toStdString();
    ScopedEnv m_sysroot{"PYLFEX5_SYSROOT", m_folder.path().toUtf8()};
};
