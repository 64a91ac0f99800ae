/*
 * Raises the process's soft open-file limit to its hard limit, and tests whether one more file
 * could be opened now by opening a throwaway descriptor.
 */
#include "platform/open_file_limit.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

void RaiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

bool OpenFileLimitReached()
{
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
        return false;
    }
    // Any other failure to open /dev/null is not counted as a reached limit.
    return errno == EMFILE || errno == ENFILE;
}
