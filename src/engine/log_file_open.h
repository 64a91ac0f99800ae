#pragma once

#include "platform/unique_fd.h"

#include <string>

struct TLogFileOpening
{
    TUniqueFd File;             // open to append; closed when the opening failed
    bool FailedCreating = false; // the failure was in making the file, not in opening the one there
    std::string ErrorText;       // why it failed, the system's message where the system refused
};

// Opens the day's log file, name, in the folder open as folderFd, to append. A file not there yet is made
// with its header and an empty line; one there already is left as it is (writers sharing the log folder
// never empty each other's file). Only a plain file is used: a link is not followed and a FIFO is not
// waited on, whoever planted them there. A run as root that makes the file in a folder of another user
// gives the file to that folder's owner and group, so that the user's own runs can go on writing it.
TLogFileOpening OpenLogFile(int folderFd, const std::string& name, const std::string& header);
