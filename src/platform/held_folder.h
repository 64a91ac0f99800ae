#pragma once

#include "platform/file_at.h"
#include "platform/unique_fd.h"

#include <optional>
#include <string>

// A folder held open by its descriptor: what is read and written in it stays in it, however the path that
// named it leads later (a link turned to another folder, the folder moved aside and a copy put in its
// place). Names are the program's 8-bit text.
class THeldFolder
{
public:
    THeldFolder() = default;
    // Opens the folder; when it cannot, IsOpen() is false and OpenError() tells why.
    explicit THeldFolder(const std::string& name);
    // Opens a folder named relative to another held folder (or by an absolute name).
    THeldFolder(const THeldFolder& parent, const std::string& name);

    bool IsOpen() const { return fd_.IsOpen(); }
    int Fd() const { return fd_.Get(); }
    // The system's error number of the failed opening.
    int OpenError() const { return openError_; }
    // The name it was opened by.
    const std::string& OpenedName() const { return openedName_; }
    // Where the folder is now, as the system follows it through moves; the name it was opened by where
    // the system cannot tell a name that leads to it.
    std::string Name() const;
    // A file in the folder, named in messages by where the folder is now.
    TFileAt File(const std::string& name) const;
    // The part of path below this folder ("." for the folder itself), when path names the folder as it
    // was opened or as it is now, or a name within it; none for a path elsewhere.
    std::optional<std::string> NameWithin(const std::string& path) const;

private:
    void Open(int parentFd, const std::string& name);

    TUniqueFd fd_;
    std::string openedName_;
    int openError_ = 0;
};
