#pragma once

#include "platform/whole_file.h"

#include <cerrno>
#include <unistd.h>

// The step at which the writes of whole files fail.
enum class TFailingStep
{
    Write, // a few bytes go, then the disk is full
    Sync,  // every byte was taken, but the disk has no room for them (as with delayed allocation)
    Close, // the device reports an error when the file is closed
};

// While one lives, whole files are written through calls that fail at the step given.
class TFailingFileWrites
{
public:
    explicit TFailingFileWrites(TFailingStep step) : saved_(FileWriteCalls)
    {
        writes_ = 0;
        switch (step) {
        case TFailingStep::Write:
            FileWriteCalls.Write = FewBytesThenFull;
            break;
        case TFailingStep::Sync:
            FileWriteCalls.Sync = [](int) {
                errno = ENOSPC;
                return -1;
            };
            break;
        case TFailingStep::Close:
            FileWriteCalls.Close = [](int fd) {
                ::close(fd);
                errno = EIO;
                return -1;
            };
            break;
        }
    }
    ~TFailingFileWrites() { FileWriteCalls = saved_; }
    TFailingFileWrites(const TFailingFileWrites&) = delete;
    TFailingFileWrites& operator=(const TFailingFileWrites&) = delete;

private:
    static ssize_t FewBytesThenFull(int fd, const void* data, size_t size)
    {
        if (writes_++ > 0) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, size < 3 ? size : 3);
    }

    static inline int writes_ = 0;
    TFileWriteCalls saved_;
};
