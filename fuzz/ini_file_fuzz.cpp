// Settings files of any content: every key reads as text, number and flag, and a file written back
// reads and writes again to the same text.
#include "fuzz_input.h"
#include "helpers/general.h"
#include "settings/ini_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

// A folder in memory when the machine has one: writing the file syncs it to disk otherwise.
struct TScratchFolder
{
    TScratchFolder()
    {
        std::string name = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/ini_fuzz.XXXXXX";
        path = mkdtemp(name.data());
    }
    ~TScratchFolder()
    {
        std::remove((path + "/first.ini").c_str());
        std::remove((path + "/second.ini").c_str());
        rmdir(path.c_str());
    }
    std::string path;
};

const std::string& Folder()
{
    static const TScratchFolder folder;
    return folder.path;
}

void WriteFile(const std::string& name, const std::string& text)
{
    std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadFile(const std::string& name)
{
    std::ifstream file(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Reads every key that the text seems to hold, in the section it seems to stand in.
void ReadEveryKey(const TIniFile& ini, const std::string& text)
{
    std::string section;
    for (const std::string& line : SplitTextLines(text)) {
        if (!line.empty() && line.front() == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        ini.ReadString(section, key, "");
        ini.ReadInteger(section, key, -1);
        ini.ReadFloat(section, key, -1, ',');
        ini.ReadFloat(section, key, -1, '.');
        ini.ReadBool(section, key, false);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    const std::string text = input.Rest();
    const std::string first = Folder() + "/first.ini";
    const std::string second = Folder() + "/second.ini";
    WriteFile(first, text);

    TIniFile ini(first);
    ReadEveryKey(ini, text);
    ini.UpdateFile();
    const std::string written = ReadFile(first);

    WriteFile(second, written);
    TIniFile again(second);
    again.UpdateFile();
    FUZZ_CHECK(ReadFile(second) == written);
    return 0;
}
