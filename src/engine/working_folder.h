#pragma once

#include <functional>
#include <string>

// Tests a candidate folder; creates it when missing.
using TFolderTest = std::function<bool(const std::string& folder)>;

// The working folder: the registry's folder if usable, else the common application data folder plus
// "Tarvelo-Systems/Dravon5" if usable, else the program folder (taken without a test).
std::string ChooseDataDir(const std::string& registryDir, const std::string& commonAppDataDir,
                          const std::string& progDir, const TFolderTest& folderUsable);

// The same from the machine: the registry value dravon5DirIni, the common application data folder and
// the writable-folder test.
std::string ChooseDataDir(const std::string& progDir);
