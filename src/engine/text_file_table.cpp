/*
 * Opens a named file as a regular file only and identifies it by device, inode, size and
 * modification time. When that identity was already read by this table, the shared lines are
 * returned; otherwise the file is read and cached.
 */
#include "engine/text_file_table.h"

#include "platform/code_page.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>

TTextFileOpen TTextFileTable::Open(const std::string& name)
{
    // Not blocking: a FIFO put in the file's place after it was looked at must not hold up the load.
    const TUniqueFd fd(::open(NativeFileName(name).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status = {};
    // A failed open, a failed fstat or a file that is not regular returns the default outcome,
    // Failed, with no lines.
    if (!fd.IsOpen() || ::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    const TFileIdentity identity{
        static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
        static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
        static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
    // The lookup goes by identity, not name, so the same file reached by another path hits the
    // cache. A changed size or modification time misses it.
    if (const auto found = read_.find(identity); found != read_.end()) {
        return {TTextFileOutcome::Loaded, found->second};
    }
    // A file that is too large is not cached, so each later open checks it again.
    if (identity.Size > MaxTextFileBytes) {
        return {TTextFileOutcome::TooLarge, nullptr};
    }
    auto lines = TTextFileLines::Read(fd.Get(), static_cast<std::size_t>(identity.Size));
    // A failed read is not cached either and returns Failed.
    if (!lines) {
        return {};
    }
    read_.emplace(identity, lines);
    return {TTextFileOutcome::Loaded, std::move(lines)};
}
