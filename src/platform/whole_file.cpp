#include "platform/whole_file.h"

#include "platform/unique_fd.h"
#include "platform/write_all.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

TFileWriteCalls FileWriteCalls = {::write, ::fsync, ::close};

namespace {

constexpr int NameAttempts = 100;
constexpr std::size_t NameRandomBytes = 6;
constexpr char NameDigits[] = "0123456789abcdef";
constexpr char NewFileWord[] = ".pylfex5-saving-";
constexpr int MaxLinkHops = 40; // as the kernel allows

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// The file that a replacement writes: the target of a link, so that the link stays, also when the
// target is still to be made. Empty, with errno, for links that never end.
std::string ReplacedFile(int folderFd, const std::string& path)
{
    std::string file = path;
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat status = {};
        if (::fstatat(folderFd, file.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(status.st_mode)) {
            return file;
        }
        char target[PATH_MAX];
        const ssize_t size = ::readlinkat(folderFd, file.c_str(), target, sizeof target);
        if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target) {
            return file; // changed meanwhile: the write goes where the path leads by then
        }
        const std::string read(target, static_cast<std::size_t>(size));
        file = read.front() == '/' ? read : FolderOf(file) + "/" + read;
    }
    errno = ELOOP;
    return {};
}

// The name of a save's new file, beside the file it replaces: hidden and marked by a word of the program's,
// so that it can never be taken for a copy that a user keeps there ("pylfex5.ini.bak",
// "pylfex5.ini.202612141100").
std::string NewFileName(const std::string& fileName)
{
    return "." + fileName + NewFileWord;
}

// A new file of a name of its own beside the path, locked while it lives so that no other save takes
// it for a leftover; none, with errno, when none can be made.
TUniqueFd OpenNewFile(int folderFd, const std::string& path, mode_t createMode, std::string& name)
{
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        unsigned char random[NameRandomBytes];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            return TUniqueFd();
        }
        name = FolderOf(path) + "/" + NewFileName(NameOf(path));
        for (const unsigned char byte : random) {
            name += NameDigits[byte >> 4];
            name += NameDigits[byte & 15];
        }
        TUniqueFd fd(::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
        if (!fd.IsOpen() && errno != EEXIST) {
            return fd;
        }
        // Unless another save took it for a leftover between its making and its lock, and removes it.
        if (fd.IsOpen() && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            return fd;
        }
    }
    return TUniqueFd();
}

bool IsNewFileName(const std::string& name, const std::string& fileName)
{
    const std::string prefix = NewFileName(fileName);
    const std::size_t digits = 2 * NameRandomBytes;
    return name.size() == prefix.size() + digits && name.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(name.end() - static_cast<std::ptrdiff_t>(digits), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the new files that earlier saves of the path left when they were killed before the rename.
// One that a save still writes is locked and stays. Nothing here may fail the save.
void RemoveLeftovers(int folderFd, const std::string& path)
{
    const std::string fileName = NameOf(path);
    TUniqueFd folder(::openat(folderFd, FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* entries = folder.IsOpen() ? ::fdopendir(folder.Get()) : nullptr;
    if (entries == nullptr) {
        return;
    }
    const int entriesFd = folder.Release(); // closedir closes it
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsNewFileName(entry->d_name, fileName)) {
            continue;
        }
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        TUniqueFd fd(::openat(entriesFd, entry->d_name, O_RDONLY | flags));
        if (!fd.IsOpen()) {
            fd.Reset(::openat(entriesFd, entry->d_name, O_WRONLY | flags)); // a file of a write-only mode
        }
        struct stat status = {};
        if (fd.IsOpen() && ::fstat(fd.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(entriesFd, entry->d_name, 0);
        }
    }
    ::closedir(entries);
}

// Gives the new file the owner and group it is to have, as far as the running user may: root gives it to
// anyone, any other user only to a group of its own. Where the system refuses, the file stays the running
// user's, as any file it makes, and the save goes on.
void GiveOwner(int fd, const TFileOwner& owner)
{
    struct stat made = {};
    if (::fstat(fd, &made) != 0 || (made.st_uid == owner.Uid && made.st_gid == owner.Gid)) {
        return;
    }
    const uid_t keepUid = static_cast<uid_t>(-1);
    const gid_t keepGid = static_cast<gid_t>(-1);
    if (::fchown(fd, made.st_uid == owner.Uid ? keepUid : owner.Uid,
                 made.st_gid == owner.Gid ? keepGid : owner.Gid) != 0 &&
        made.st_gid != owner.Gid) {
        static_cast<void>(::fchown(fd, keepUid, owner.Gid));
    }
}

// The new name lasts once the folder is on the disk. The file is whole by now whatever this gives.
void SyncFolder(int folderFd, const std::string& path)
{
    const TUniqueFd folder(::openat(folderFd, FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.IsOpen()) {
        ::fsync(folder.Get());
    }
}

} // namespace

TFileWriteResult WriteWholeFile(int folderFd, const std::string& path, std::string_view bytes,
                                const TWholeFileOptions& options, std::string* refusingFolder)
{
    if (refusingFolder != nullptr) {
        refusingFolder->clear();
    }
    const bool replace = options.Placement == TFilePlacement::Replace;
    const std::string target = replace ? ReplacedFile(folderFd, path) : path;
    if (target.empty()) {
        return TFileWriteResult::Failed;
    }
    std::optional<mode_t> mode = options.Mode;
    std::optional<TFileOwner> owner = options.NewFileOwner;
    struct stat old = {};
    if (replace && ::fstatat(folderFd, target.c_str(), &old, 0) == 0) {
        // The rename needs only the folder's permission; the file's own protection is kept all the same,
        // by the rules of the running user (root's included).
        if (::faccessat(folderFd, target.c_str(), W_OK, AT_EACCESS) != 0) {
            return TFileWriteResult::Failed;
        }
        if (!mode) {
            mode = old.st_mode & 07777;
        }
        owner = TFileOwner{old.st_uid, old.st_gid};
    }
    RemoveLeftovers(folderFd, target);
    // Owner, group and mode are set before any byte is written, the file being open to its maker alone
    // until then; a file that is simply new gets 0666 less the umask, as any file made.
    std::string temporary;
    TUniqueFd newFile = OpenNewFile(folderFd, target, mode ? S_IRUSR | S_IWUSR : 0666, temporary);
    if (!newFile.IsOpen()) {
        if (refusingFolder != nullptr) {
            *refusingFolder = FolderOf(target);
        }
        return TFileWriteResult::Failed;
    }
    // Keeps the lock until the new file has its name or is gone, past the close that checks the last write.
    const TUniqueFd lockHolder(::fcntl(newFile.Get(), F_DUPFD_CLOEXEC, 0));
    const int fd = newFile.Release();
    if (owner) {
        GiveOwner(fd, *owner);
    }
    bool written = (!mode || ::fchmod(fd, *mode) == 0) && WriteAll(fd, bytes, FileWriteCalls.Write) && FileWriteCalls.Sync(fd) == 0;
    int error = errno;
    if (FileWriteCalls.Close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    bool placed = false;
    if (written) {
        placed = replace ? ::renameat(folderFd, temporary.c_str(), folderFd, target.c_str()) == 0
                         : ::linkat(folderFd, temporary.c_str(), folderFd, target.c_str(), 0) == 0;
        error = errno;
    }
    if (!placed || !replace) {
        ::unlinkat(folderFd, temporary.c_str(), 0);
    }
    if (written && !placed && !replace && error == EEXIST) {
        return TFileWriteResult::Existed;
    }
    if (!placed) {
        if (written && refusingFolder != nullptr) {
            *refusingFolder = FolderOf(target); // the folder would not give the new file the name
        }
        errno = error;
        return TFileWriteResult::Failed;
    }
    SyncFolder(folderFd, target);
    return TFileWriteResult::Written;
}

bool ReadWholeFile(int folderFd, const std::string& path, std::string& bytes)
{
    bytes.clear();
    const TUniqueFd fd(::openat(folderFd, path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsOpen()) {
        return false;
    }
    char buffer[65536];
    ssize_t count = 0;
    while ((count = ::read(fd.Get(), buffer, sizeof buffer)) != 0) {
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return false; // the descriptor's close keeps errno
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}
