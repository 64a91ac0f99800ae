#pragma once

#include <string>

// Holds the working folder for this process, so that one generator at a time reads and writes its
// settings and counters. The lock belongs to an open descriptor of the folder itself: it makes no file,
// follows the folder whatever path reaches it, and the system frees it when the process ends, however it
// ends. The descriptor is not inherited by the programs this one starts.
class TWorkingFolderLock
{
public:
    // Takes the folder's lock without waiting.
    explicit TWorkingFolderLock(const std::string& folder);
    ~TWorkingFolderLock();
    TWorkingFolderLock(const TWorkingFolderLock&) = delete;
    TWorkingFolderLock& operator=(const TWorkingFolderLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    // Why the lock is not held: the folder is in use by another generator, or the system's reason.
    const std::string& Refusal() const { return refusal_; }

private:
    int fd_ = -1;
    std::string refusal_;
};
