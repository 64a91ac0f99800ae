/*
 * Writes a whole buffer through a write call that can be swapped out, retrying after signal
 * interruptions and moving past each partial write.
 */
#include "platform/write_all.h"

#include <cerrno>

bool WriteAll(int fd, std::string_view bytes, ssize_t (*write)(int, const void*, size_t))
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        // After a short write the rest stays at the front of the view for the next call.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}
