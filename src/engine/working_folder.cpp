#include "engine/working_folder.h"

#include "helpers/folder_writable.h"
#include "helpers/general.h"
#include "helpers/registry_read.h"

std::string ChooseDataDir(const std::string& registryDir, const std::string& commonAppDataDir,
                          const std::string& progDir, const TFolderTest& folderUsable)
{
    std::string dir = registryDir;
    if (!dir.empty() && !folderUsable(dir)) {
        dir.clear();
    }
    if (dir.empty()) {
        dir = commonAppDataDir.empty() ? progDir
                                       : WithTrailingBackslash(commonAppDataDir) + "Tarvelo-Systems/Dravon5";
    }
    // The registry's folder is tested twice; the second test is the one that counts.
    return folderUsable(dir) ? dir : progDir;
}

std::string ChooseDataDir(const std::string& progDir)
{
    const std::string registryDir =
        ReadRegistryText(HKEY_LOCAL_MACHINE, "Software\\Tarvelo-Systems\\dravon5DirIni", KEY_QUERY_VALUE);
    return ChooseDataDir(registryDir, SpecialFolderPath(CSIDL_COMMON_APPDATA), progDir,
                         [](const std::string& folder) {
                             std::string errorText;
                             return TestFolderWritable(folder, errorText);
                         });
}
