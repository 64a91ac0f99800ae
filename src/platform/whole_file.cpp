#include "platform/whole_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

TFileWriteCalls FileWriteCalls = {::write, ::fsync, ::close};

namespace {

constexpr int NameAttempts = 100;
constexpr std::size_t NameRandomBytes = 6;

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a replacement writes: the target of a link, so that the link stays.
std::string ReplacedFile(const std::string& path)
{
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        return path;
    }
    char* target = ::realpath(path.c_str(), nullptr);
    if (target == nullptr) {
        return path;
    }
    std::string resolved(target);
    std::free(target);
    return resolved;
}

// A new file of a name of its own beside the path; -1 with errno when none can be made.
int OpenNewFile(const std::string& path, mode_t createMode, std::string& name)
{
    static constexpr char Digits[] = "0123456789abcdef";
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        unsigned char random[NameRandomBytes];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            return -1;
        }
        name = path + ".";
        for (const unsigned char byte : random) {
            name += Digits[byte >> 4];
            name += Digits[byte & 15];
        }
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = FileWriteCalls.Write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = ENOSPC; // a write that makes no progress would never end
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The new name lasts once the folder is on the disk. The file is whole by now whatever this gives.
void SyncFolder(const std::string& path)
{
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace

TFileWriteResult WriteWholeFile(const std::string& path, std::string_view bytes,
                                const TWholeFileOptions& options)
{
    const bool replace = options.Placement == TFilePlacement::Replace;
    const std::string target = replace ? ReplacedFile(path) : path;
    std::optional<mode_t> mode = options.Mode;
    struct stat old = {};
    if (!mode && replace && ::stat(target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    }
    // A mode to keep or to give is set before any byte is written, the file being its owner's alone until
    // then; a file that is simply new gets 0666 less the umask, as any file made.
    std::string temporary;
    const int fd = OpenNewFile(target, mode ? S_IRUSR | S_IWUSR : 0666, temporary);
    if (fd < 0) {
        return TFileWriteResult::Failed;
    }
    bool written = (!mode || ::fchmod(fd, *mode) == 0) && WriteAll(fd, bytes) && FileWriteCalls.Sync(fd) == 0;
    int error = errno;
    if (FileWriteCalls.Close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    bool placed = false;
    if (written) {
        placed = replace ? ::rename(temporary.c_str(), target.c_str()) == 0
                         : ::link(temporary.c_str(), target.c_str()) == 0;
        error = errno;
    }
    if (!placed || !replace) {
        ::unlink(temporary.c_str());
    }
    if (written && !placed && !replace && error == EEXIST) {
        return TFileWriteResult::Existed;
    }
    if (!placed) {
        errno = error;
        return TFileWriteResult::Failed;
    }
    SyncFolder(target);
    return TFileWriteResult::Written;
}
