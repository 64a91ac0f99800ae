#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// Sets the soft limit of open files for as long as it lives, then puts the old limits back.
class ScopedFileLimit
{
public:
    explicit ScopedFileLimit(rlim_t softLimit)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = softLimit;
        ok = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~ScopedFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved); }
    ScopedFileLimit(const ScopedFileLimit&) = delete;
    ScopedFileLimit& operator=(const ScopedFileLimit&) = delete;

    bool Ok() const { return ok; }
    rlim_t HardLimit() const { return saved.rlim_max; }

    // A soft limit that refuses the next file: the lowest descriptor free now.
    static rlim_t NextFileRefused()
    {
        const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(probe);
        return static_cast<rlim_t>(probe);
    }

private:
    rlimit saved{};
    bool ok = false;
};
