#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>

// A descriptor that closes itself when it goes out of scope; it has one owner at a time.
class TUniqueFd
{
public:
    TUniqueFd() = default;
    explicit TUniqueFd(int fd) : fd_(fd) {}
    ~TUniqueFd() { Reset(); }
    TUniqueFd(TUniqueFd&& other) noexcept : fd_(other.Release()) {}
    TUniqueFd& operator=(TUniqueFd&& other) noexcept
    {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    TUniqueFd(const TUniqueFd&) = delete;
    TUniqueFd& operator=(const TUniqueFd&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // The descriptor is the caller's from now on (to close it and see what the close says).
    int Release() { return std::exchange(fd_, -1); }
    // Closes the one held, if any, and holds fd; errno stays as it was, so a failure can still be told.
    void Reset(int fd = -1)
    {
        if (fd_ >= 0) {
            const int error = errno;
            ::close(fd_);
            errno = error;
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};
