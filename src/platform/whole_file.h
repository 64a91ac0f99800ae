#pragma once

#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// How the new file takes its name.
enum class TFilePlacement
{
    Replace,      // over the file of that name, if there is one
    KeepExisting, // only where no file of that name is; one made meanwhile is kept
};

enum class TFileWriteResult
{
    Written,
    Existed, // KeepExisting found a file of that name, which is left as it is
    Failed,  // errno tells why
};

struct TFileOwner
{
    uid_t Uid = 0;
    gid_t Gid = 0;
};

struct TWholeFileOptions
{
    TFilePlacement Placement = TFilePlacement::Replace;
    // The file's mode from its first moment on; without it, the old file's mode, or 0666 less the umask.
    std::optional<mode_t> Mode;
    // The owner and group of a file made anew; without it, the running user's. A replaced file's owner and
    // group are kept whatever this says.
    std::optional<TFileOwner> NewFileOwner;
};

// Writes the bytes as the whole content of the file at path (the file system's own bytes), taken relative
// to the folder open as folderFd (AT_FDCWD: the current folder) unless it is absolute: a file of a folder
// held open is written there however the folder's path leads meanwhile. They go to a new file beside it,
// named "." + the file's name + ".pylfex5-saving-" + 12 hex digits, which takes the file's name only when
// every byte has been written and is on the disk, and the folder is synced after.
// The new file has the replaced file's owner, group and mode before its first byte, as far as the running
// user may give them (root always; another user keeps the file its own, and may give it only a group of
// its own). Whatever fails (a full disk, a write or a sync that fails), the new file is removed and the
// old one is left as it was, byte for byte. A file that the running user may not write is not replaced
// (EACCES). A path that is a symbolic link has the file it points to replaced, or made. New files of that
// name form that earlier writes left when they were killed are removed; every other file stays.
// refusingFolder, when given, names the folder when it was the folder that took no new file or would not
// give it the name (errno tells why), as the *at calls take it (relative to folderFd or absolute), and is
// emptied otherwise.
TFileWriteResult WriteWholeFile(int folderFd, const std::string& path, std::string_view bytes,
                                const TWholeFileOptions& options = {}, std::string* refusingFolder = nullptr);
// The same for a path as it stands.
inline TFileWriteResult WriteWholeFile(const std::string& path, std::string_view bytes,
                                       const TWholeFileOptions& options = {})
{
    return WriteWholeFile(AT_FDCWD, path, bytes, options);
}

// Reads the whole file at path, relative to folderFd unless it is absolute; false with errno when it cannot
// be read (ENOENT: there is no such file).
bool ReadWholeFile(int folderFd, const std::string& path, std::string& bytes);

// The calls that put the bytes on the disk; a test puts failing ones in place to stand for a full disk
// or a failing device, and the real ones back afterwards.
struct TFileWriteCalls
{
    ssize_t (*Write)(int fd, const void* data, size_t size);
    int (*Sync)(int fd);
    int (*Close)(int fd);
};
extern TFileWriteCalls FileWriteCalls;
