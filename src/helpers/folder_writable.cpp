#include "helpers/folder_writable.h"

#include "helpers/general.h"
#include "helpers/tick_targets.h"
#include "platform/code_page.h"
#include "platform/write_all.h"

#include <array>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t kTestFileSize = 200;

std::string TestFileName(const std::string& dir)
{
    return WithTrailingBackslash(dir) + "T" + LeftChars(std::to_string(TickNow()), 7) + ".tmp";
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
    const QByteArray fileName = NativeFileName(TestFileName(Dir));
    // Replacing a leftover by removing it first, and creating exclusively, means a link planted under the
    // test name can never make us truncate the file it points to.
    unlink(fileName.constData());
    const int fd = open(fileName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        ErrText = LastErrorText();
        return false;
    }
    const std::array<char, kTestFileSize> content{};
    const bool written = WriteAll(fd, std::string_view(content.data(), content.size()));
    if (!written) {
        ErrText = "(write) " + LastErrorText();
    }
    close(fd);
    unlink(fileName.constData());
    return written;
}
