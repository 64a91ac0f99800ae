#pragma once

#include "platform/held_folder.h"

#include <functional>
#include <string>
#include <vector>

// Tests a candidate folder; creates it when missing. False, with the reason, when it cannot be used.
using TFolderTest = std::function<bool(const std::string& folder, std::string& reason)>;

// A candidate working folder that was not taken, and why.
struct TFolderRefusal
{
    std::string Folder;
    std::string Reason;
};

struct TDataDirChoice
{
    std::string Dir;
    std::vector<TFolderRefusal> Refused; // the folders tried before it, in order
};

// The working folder: the registry's folder if usable, else the common application data folder plus
// "Tarvelo-Systems/Dravon5" if usable, else the program folder (taken without a test).
TDataDirChoice ChooseDataDir(const std::string& registryDir, const std::string& commonAppDataDir,
                             const std::string& progDir, const TFolderTest& folderUsable);

// The same from the machine: the registry value dravon5DirIni, the common application data folder and
// the writable-folder test.
TDataDirChoice ChooseDataDir(const std::string& progDir);

// The working folder a run holds, and the folders it tried before it.
struct TWorkingFolder
{
    THeldFolder Held;
    std::vector<TFolderRefusal> Refused;
};
