#include "engine/working_folder_lock.h"

#include "helpers/general.h"
#include "platform/code_page.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TWorkingFolderLock::TWorkingFolderLock(const std::string& folder)
{
    const int fd = ::open(NativeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        refusal_ = "the working folder " + folder + " cannot be held: " + LastErrorText();
        return;
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        fd_ = fd;
        return;
    }
    refusal_ = errno == EWOULDBLOCK ? "the working folder " + folder + " is in use by another generator"
                                    : "the working folder " + folder + " cannot be held: " + LastErrorText();
    ::close(fd);
}

TWorkingFolderLock::~TWorkingFolderLock()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}
