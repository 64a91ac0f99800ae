#include "helpers/folder_writable.h"

#include "helpers/general.h"
#include "helpers/tick_targets.h"
#include "platform/code_page.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kTestFileSize = 200;
constexpr int kNameAttempts = 100;
constexpr unsigned kNameNumbers = 10000000; // 7 digits

// "T", 7 digits and ".tmp": the first name from the tick count, every further one at random.
std::string TestFileName(int attempt)
{
    if (attempt == 0) {
        return "T" + LeftChars(std::to_string(TickNow()), 7) + ".tmp";
    }
    std::random_device random;
    std::string digits = std::to_string(std::uniform_int_distribution<unsigned>(0, kNameNumbers - 1)(random));
    return "T" + std::string(7 - digits.size(), '0') + digits + ".tmp";
}

// The test file, made anew: a file of that name that is there already is someone else's and stays.
TUniqueFd CreateTestFile(int folderFd, std::string& name)
{
    TUniqueFd file;
    for (int attempt = 0; attempt < kNameAttempts && !file.IsOpen(); ++attempt) {
        name = TestFileName(attempt);
        file.Reset(::openat(folderFd, NativeFileName(name).constData(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.IsOpen() && errno != EEXIST) {
            break;
        }
    }
    return file;
}

// Removes the test file by its name only while the name is still the file made.
void RemoveTestFile(int folderFd, const std::string& name, int fileFd)
{
    struct stat made = {};
    struct stat named = {};
    if (::fstat(fileFd, &made) == 0 &&
        ::fstatat(folderFd, NativeFileName(name).constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        made.st_dev == named.st_dev && made.st_ino == named.st_ino) {
        ::unlinkat(folderFd, NativeFileName(name).constData(), 0);
    }
}

} // namespace

bool TestFolderWritable(const std::string& Dir, std::string& ErrText)
{
    ErrText.clear();
    // An absolute path is a path however short; a relative one must at least hold a folder delimiter.
    if (!Dir.starts_with('/') && (Dir.size() <= 2 || Dir.find('/') == std::string::npos)) {
        ErrText = "No Path or Drive Specified";
        return false;
    }
    if (!DirectoryPresent(Dir) && !CreateFolderTree(Dir)) {
        ErrText = "(path) " + LastErrorText();
        return false;
    }
    // The file is made and removed in the folder the test opened, wherever its path leads meanwhile.
    const TUniqueFd folder(::open(NativeFileName(Dir).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string name;
    const TUniqueFd file = folder.IsOpen() ? CreateTestFile(folder.Get(), name) : TUniqueFd();
    if (!file.IsOpen()) {
        ErrText = LastErrorText();
        return false;
    }
    const std::array<char, kTestFileSize> content{};
    const bool written = WriteAll(file.Get(), std::string_view(content.data(), content.size()));
    if (!written) {
        ErrText = "(write) " + LastErrorText();
    }
    RemoveTestFile(folder.Get(), name, file.Get());
    return written;
}
