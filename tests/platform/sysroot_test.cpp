/*
 * Checks that SysrootPath puts the folder in PYLFEX5_SYSROOT in front of absolute paths under
 * /sys, /run/udev and /dev, and leaves every other path as it is. It also checks that nothing
 * moves when the variable is empty or unset.
 */
#include "platform/sysroot.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Only whole leading folders move: /system and /devices start with the letters of /sys and /dev
// but stay, as do /run/user, /proc and the relative dev/ttyS0.
TEST(SysrootPath, DeviceFoldersMoveUnderTheRootOthersStay)
{
    const struct
    {
        const char* path;
        const char* moved;
    } cases[] = {
        {"/sys/class/tty", "/fake/sys/class/tty"},
        {"/sys", "/fake/sys"},
        {"/run/udev/data/c4:64", "/fake/run/udev/data/c4:64"},
        {"/dev/ttyUSB0", "/fake/dev/ttyUSB0"},
        {"/system/file", "/system/file"},
        {"/devices", "/devices"},
        {"/run/user/0", "/run/user/0"},
        {"/proc/net/igmp", "/proc/net/igmp"},
        {"dev/ttyS0", "dev/ttyS0"},
    };

    // The last argument 1 overwrites any value already in the environment, so each step sets
    // exactly the root it checks.
    setenv("PYLFEX5_SYSROOT", "/fake", 1);
    for (const auto& c : cases) {
        EXPECT_EQ(SysrootPath(c.path), c.moved) << c.path;
    }
    setenv("PYLFEX5_SYSROOT", "", 1);
    EXPECT_EQ(SysrootPath("/dev/ttyUSB0"), "/dev/ttyUSB0");
    unsetenv("PYLFEX5_SYSROOT");
    EXPECT_EQ(SysrootPath("/dev/ttyUSB0"), "/dev/ttyUSB0");
}

} // namespace
