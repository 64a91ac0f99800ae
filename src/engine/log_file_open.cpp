#include "engine/log_file_open.h"

#include "helpers/general.h"
#include "platform/code_page.h"
#include "platform/write_all.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Never blocks on a FIFO that waits for a reader; the flag is cleared once the file proves plain.
constexpr int OpenFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Only the file just made, through its own descriptor: never a file reached by a name that could have
// been swapped for a link. A failure leaves the file root's.
void GiveToFolderOwner(int folderFd, int fileFd)
{
    struct stat folder
    {
    };
    if (::geteuid() != 0 || ::fstat(folderFd, &folder) != 0 || folder.st_uid == 0) {
        return;
    }
    [[maybe_unused]] const int result = ::fchown(fileFd, folder.st_uid, folder.st_gid);
}

// Why an entry of that name that is no plain file is not used.
std::string NotPlainText(mode_t mode)
{
    return S_ISLNK(mode) ? "Not a Plain File (a Link Is Not Followed)" : "Not a Plain File";
}

// The failure of an opening, the system's reason or, for what is no plain file, why it is not used.
TLogFileOpening Failed(bool creating, std::string errorText)
{
    TLogFileOpening opening;
    opening.FailedCreating = creating;
    opening.ErrorText = std::move(errorText);
    return opening;
}

} // namespace

TLogFileOpening OpenLogFile(int folderFd, const std::string& name, const std::string& header)
{
    const QByteArray nativeName = NativeFileName(name);
    TUniqueFd file(::openat(folderFd, nativeName.constData(), OpenFlags | O_CREAT | O_EXCL, 0644));
    const bool made = file.IsOpen();
    if (!made && errno != EEXIST) {
        return Failed(true, LastErrorText());
    }
    struct stat status = {};
    if (!made) { // there already, or made by another writer just now
        file.Reset(::openat(folderFd, nativeName.constData(), OpenFlags));
        if (!file.IsOpen()) {
            // A folder of that name says so in the system's words; a link, a FIFO nobody reads and the
            // like in ours.
            std::string errorText = LastErrorText();
            if (::fstatat(folderFd, nativeName.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
                errorText = NotPlainText(status.st_mode);
            }
            return Failed(false, errorText);
        }
    }
    if (::fstat(file.Get(), &status) != 0) {
        return Failed(!made, LastErrorText());
    }
    if (!S_ISREG(status.st_mode)) {
        return Failed(false, NotPlainText(status.st_mode));
    }
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return Failed(made, LastErrorText());
    }
    if (made) {
        GiveToFolderOwner(folderFd, file.Get());
        if (!header.empty() && !WriteAll(file.Get(), header + "\r\n")) {
            return Failed(true, LastErrorText());
        }
    }
    TLogFileOpening opening;
    opening.File = std::move(file);
    return opening;
}
