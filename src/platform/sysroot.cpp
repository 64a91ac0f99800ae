/*
 * Moves paths of the device folders under a root that an environment variable names.
 */
#include "platform/sysroot.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 3> kMappedFolders = {"/sys", "/run/udev", "/dev"};

bool LiesIn(const std::string& path, std::string_view folder)
{
    // Whole components only: "/dev" and "/dev/sda" lie in "/dev", "/devices" does not.
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

} // namespace

std::string SysrootPath(const std::string& path)
{
    const char* root = std::getenv("PYLFEX5_SYSROOT");
    // An empty value counts as unset.
    if (root == nullptr || *root == '\0') {
        return path;
    }
    for (const std::string_view folder : kMappedFolders) {
        if (LiesIn(path, folder)) {
            return std::string(root) + path;
        }
    }
    return path;
}
