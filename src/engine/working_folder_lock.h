#pragma once

#include "platform/held_folder.h"

#include <string>

enum class TFolderHold
{
    Held,
    InUse,  // by another generator
    Failed, // the folder could not be opened or locked
};

// Holds the working folder for this process, so that one generator at a time reads and writes its
// settings and counters. The lock belongs to the held folder's descriptor: it makes no file, follows the
// folder whatever path reaches it, and lasts while the descriptor is open; the system frees it when the
// process ends, however it ends. Taken without waiting; refusal says why it is not held, naming the folder
// as it was opened.
TFolderHold HoldWorkingFolder(const THeldFolder& folder, std::string& refusal);
