#pragma once

#include <string>

// Where the system's device folders really lie. When the environment variable PYLFEX5_SYSROOT names a
// folder, the paths below /sys, /run/udev and /dev are taken under it, so that a made-up machine can stand
// in for the real one; every other path, and every path when the variable is unset, is returned as it is.
std::string SysrootPath(const std::string& path);
