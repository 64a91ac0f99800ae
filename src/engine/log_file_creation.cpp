#include "engine/log_file_creation.h"

#include "helpers/general.h"
#include "platform/code_page.h"
#include "platform/write_all.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor when it goes out of scope.
class TDescriptor
{
public:
    explicit TDescriptor(int fd) : fd_(fd) {}
    ~TDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Get() const { return fd_; }

private:
    int fd_;
};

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

} // namespace

bool CreateLogFile(const std::string& fileName, const std::string& header, std::string& errorText)
{
    errorText.clear();
    const std::size_t slash = fileName.rfind('/');
    const std::string folderName = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : fileName.substr(0, slash);
    const std::string baseName = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    // The folder is held while the file is made in it, so the owner it gives is that of the file's folder.
    const TDescriptor folder(
        ::open(NativeFileName(folderName).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) {
        errorText = LastErrorText();
        return false;
    }
    const TDescriptor file(::openat(folder.Get(), NativeFileName(baseName).constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (file.Get() < 0) {
        if (errno == EEXIST) {
            return true; // there already, or made by another writer just now
        }
        errorText = LastErrorText();
        return false;
    }
    GiveToFolderOwner(folder.Get(), file.Get());
    if (!header.empty() && !WriteAll(file.Get(), header + "\r\n")) {
        errorText = LastErrorText();
        return false;
    }
    return true;
}
