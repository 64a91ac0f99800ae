#include "helpers/dated_log_line.h"

#include "helpers/date_time_format.h"
#include "helpers/general.h"
#include "platform/code_page.h"

#include <QFile>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

std::string ProgramFolder()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : QStringToAnsi(QFile::decodeName(program.parent_path().c_str()));
}

int OpenForAppending(const std::string& fileName)
{
    return open(NativeFileName(fileName).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

} // namespace

void AppendDatedLogLine(const std::string& NameFormat, const std::string& Text)
{
    try {
        const std::string line = FormatDateTime("hh:nn:ss", Now()) + " " + Text + "\r\n";
        const std::string fileName = FormatDateTime(NameFormat, Now());
        // One write on a file opened for appending: lines of concurrent writers never interleave.
        int fd = OpenForAppending(
            fileName.starts_with('/') ? fileName : WithTrailingBackslash(ProgramFolder()) + fileName);
        if (fd < 0 && !fileName.starts_with('/')) {
            fd = OpenForAppending(fileName); // the program's folder is not writable: the current folder
        }
        if (fd < 0) {
            return;
        }
        [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
        close(fd);
    } catch (const std::exception&) {
        // The line is lost; the service log never stops its caller.
    }
}
