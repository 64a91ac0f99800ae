#include "engine/working_folder.h"

#include "helpers/folder_writable.h"
#include "helpers/general.h"
#include "helpers/registry_read.h"

TDataDirChoice ChooseDataDir(const std::string& registryDir, const std::string& commonAppDataDir,
                             const std::string& progDir, const TFolderTest& folderUsable)
{
    TDataDirChoice choice;
    // The program folder is taken whatever its test gives, so it is never said to be refused.
    const auto usable = [&choice, &folderUsable, &progDir](const std::string& folder) {
        std::string reason;
        if (folderUsable(folder, reason)) {
            return true;
        }
        if (folder != progDir) {
            choice.Refused.push_back({folder, reason});
        }
        return false;
    };
    std::string dir = registryDir;
    if (!dir.empty() && !usable(dir)) {
        dir.clear();
    }
    if (dir.empty()) {
        dir = commonAppDataDir.empty() ? progDir
                                       : WithTrailingBackslash(commonAppDataDir) + "Tarvelo-Systems/Dravon5";
    }
    // The registry's folder is tested twice; the second test is the one that counts.
    choice.Dir = usable(dir) ? dir : progDir;
    return choice;
}

TDataDirChoice ChooseDataDir(const std::string& progDir)
{
    const std::string registryDir =
        ReadRegistryText(HKEY_LOCAL_MACHINE, "Software\\Tarvelo-Systems\\dravon5DirIni", KEY_QUERY_VALUE);
    return ChooseDataDir(registryDir, SpecialFolderPath(CSIDL_COMMON_APPDATA), progDir, TestFolderWritable);
}
