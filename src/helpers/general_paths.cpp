#include "helpers/general.h"
#include "platform/code_page.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kPathDelim = '/';

// Everything up to and including the last "/"; empty for a name without one.
std::string FolderPart(const std::string& path)
{
    const size_t delim = path.rfind(kPathDelim);
    return delim == std::string::npos ? std::string() : path.substr(0, delim + 1);
}

} // namespace

std::string SpecialFolderPath(int csidl)
{
    return csidl == CSIDL_COMMON_APPDATA ? "/var/lib" : "";
}

std::string LocalComputerName()
{
    char name[257] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) {
        return {};
    }
    const std::string host(name);
    return host.substr(0, host.find('.'));
}

bool DirectoryPresent(const std::string& path)
{
    struct stat info
    {
    };
    return !path.empty() && stat(NativeFileName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string StripTrailingPathDelim(const std::string& path)
{
    if (LastCharOf(path) == kPathDelim) {
        return path.substr(0, path.size() - 1);
    }
    return path;
}

bool CreateFolderTree(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    // Every trailing "/" goes, so that "a//" cannot pass for its own parent; the root becomes empty.
    std::string folder = path;
    while (LastCharOf(folder) == kPathDelim) {
        folder = StripTrailingPathDelim(folder);
    }
    if (folder.empty() || DirectoryPresent(folder)) {
        return true;
    }
    const std::string parent = FolderPart(folder);
    // A relative name without "/" lives in the current folder, which exists.
    if (!parent.empty() && !CreateFolderTree(parent)) {
        return false;
    }
    return mkdir(NativeFileName(folder).constData(), 0777) == 0 ||
           (errno == EEXIST && DirectoryPresent(folder));
}

std::string WithTrailingBackslash(const std::string& path)
{
    return LastCharOf(path) == kPathDelim ? path : path + kPathDelim;
}
