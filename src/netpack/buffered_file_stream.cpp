/*
 * Keeps a positioned file stream on a POSIX descriptor with one buffer window: bufferStart and
 * bufferLength say which file bytes the buffer mirrors, and bufferDirty says whether they still
 * have to be written. Reads copy from the window and refill it at the position with pread; writes
 * copy into it and flush before the window moves. Outside append mode the descriptor's own offset
 * is never used, since every transfer gives its offset. position is kept apart from the descriptor
 * and moves only through Seek, Read and Write. Each failure becomes EFileStreamError carrying
 * errno's text.
 */
#include "netpack/buffered_file_stream.h"

#include "platform/code_page.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only Create makes or empties a file; a value outside the enum falls back to read only.
int openFlags(TFileOpenMode mode)
{
    switch (mode) {
    case TFileOpenMode::Create:
        return O_RDWR | O_CREAT | O_TRUNC;
    case TFileOpenMode::OpenRead:
        return O_RDONLY;
    case TFileOpenMode::OpenWrite:
        return O_WRONLY;
    case TFileOpenMode::OpenReadWrite:
        return O_RDWR;
    case TFileOpenMode::OpenAppend:
        return O_WRONLY | O_APPEND;
    }
    return O_RDONLY;
}

} // namespace

EFileStreamError::EFileStreamError(const std::string& message) : Exception("EFileStreamError", message)
{
}

// A buffer size of 0 becomes 1, so the window always has room for a byte.
TBufferedFileStream::TBufferedFileStream(const std::string& name, TFileOpenMode mode, std::size_t bufferSize)
    : fileName(name), appending(mode == TFileOpenMode::OpenAppend),
      buffer(std::max<std::size_t>(bufferSize, 1))
{
    const QByteArray nativeName = NativeFileName(fileName);
    // O_CLOEXEC keeps the descriptor out of child processes; the 0644 mode matters only when
    // O_CREAT makes the file.
    fd = ::open(nativeName.constData(), openFlags(mode) | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail("Cannot open file");
    }
}

TBufferedFileStream::TBufferedFileStream(TUniqueFd file, const std::string& name, TFileOpenMode mode,
                                         std::size_t bufferSize)
    : fileName(name), fd(file.Release()), appending(mode == TFileOpenMode::OpenAppend),
      buffer(std::max<std::size_t>(bufferSize, 1))
{
}

TBufferedFileStream::~TBufferedFileStream()
{
    try {
        flushBuffer();
    } catch (const EFileStreamError&) {
        // Nothing to report to from here; the data in the buffer is lost.
    }
    ::close(fd);
}

std::int64_t TBufferedFileStream::Size() const
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0) {
        fail("Cannot read the size of file");
    }
    // A dirty window can reach past the file's end on disk: a 100-byte file with 10 unwritten
    // bytes buffered from offset 96 reports 106.
    const std::int64_t buffered = bufferDirty ? bufferStart + static_cast<std::int64_t>(bufferLength) : 0;
    return std::max<std::int64_t>(info.st_size, buffered);
}

std::int64_t TBufferedFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    std::int64_t base = 0;
    if (origin == TSeekOrigin::Current) {
        base = position;
    } else if (origin == TSeekOrigin::End) {
        base = Size();
    }
    // For example Seek(-11, Current) at position 10 throws. A position past the end is allowed:
    // reading there returns 0, and writing there extends the file.
    if (offset < -base) {
        throw EFileStreamError("Seek before the start of file \"" + fileName + "\"");
    }
    position = base + offset;
    return position;
}

std::size_t TBufferedFileStream::Read(char* data, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t bufferEnd = bufferStart + static_cast<std::int64_t>(bufferLength);
        if (position >= bufferStart && position < bufferEnd) {
            const auto offset = static_cast<std::size_t>(position - bufferStart);
            const std::size_t piece = std::min(count - done, bufferLength - offset);
            std::memcpy(data + done, buffer.data() + offset, piece);
            done += piece;
            position += static_cast<std::int64_t>(piece);
            continue;
        }
        // The refill starts at the position; a window of 0 bytes means the end of the file, so
        // Read returns fewer bytes than asked for.
        fillBuffer();
        if (bufferLength == 0) {
            break;
        }
    }
    return done;
}

void TBufferedFileStream::Write(const char* data, std::size_t count)
{
    if (appending) {
        append(data, count);
        return;
    }
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t bufferEnd = bufferStart + static_cast<std::int64_t>(bufferLength);
        // The position may sit right after the valid bytes but not beyond them. A gap would leave
        // bytes in the window that the file never gave, and a flush would write them out, so the
        // window is moved instead.
        const bool inWindow = position >= bufferStart && position <= bufferEnd &&
                              position < bufferStart + static_cast<std::int64_t>(buffer.size());
        if (!inWindow) {
            flushBuffer();
            // The flush above writes the old bytes at their own offset; the window then starts
            // empty at the position.
            bufferStart = position;
            bufferLength = 0;
            continue;
        }
        const auto offset = static_cast<std::size_t>(position - bufferStart);
        const std::size_t piece = std::min(count - done, buffer.size() - offset);
        std::memcpy(buffer.data() + offset, data + done, piece);
        // Overwriting inside the valid bytes keeps the length: 100 valid bytes and 10 written at
        // offset 95 give 105.
        bufferLength = std::max(bufferLength, offset + piece);
        bufferDirty = true;
        done += piece;
        position += static_cast<std::int64_t>(piece);
    }
}

// A piece goes into the buffer only whole: what the buffer holds goes out first when the piece does not
// fit, and a piece larger than the buffer goes out by itself.
void TBufferedFileStream::append(const char* data, std::size_t count)
{
    // For example a 65536-byte buffer holding 65000 bytes and a 1000-byte piece: the held bytes go
    // out first, then the piece is stored.
    if (bufferLength + count > buffer.size()) {
        flushBuffer();
    }
    if (count > buffer.size()) {
        writeOut(data, count, position);
    } else {
        std::memcpy(buffer.data() + bufferLength, data, count);
        bufferLength += count;
        bufferDirty = true;
    }
    position += static_cast<std::int64_t>(count);
}

void TBufferedFileStream::writeOut(const char* data, std::size_t count, std::int64_t offset)
{
    std::size_t written = 0;
    while (written < count) {
        // With O_APPEND each write lands at the file's current end and the offset is ignored;
        // pwrite puts the bytes at their own offset. A partial write goes on with the rest, and
        // EINTR is retried.
        const ssize_t result = appending ? ::write(fd, data + written, count - written)
                                         : ::pwrite(fd, data + written, count - written,
                                                    offset + static_cast<std::int64_t>(written));
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("Cannot write to file");
        }
        written += static_cast<std::size_t>(result);
    }
}

void TBufferedFileStream::flushBuffer()
{
    if (!bufferDirty) {
        return;
    }
    writeOut(buffer.data(), bufferLength, bufferStart);
    bufferDirty = false;
    if (appending) {
        bufferLength = 0; // nothing is read back from a file opened to append
    }
}

void TBufferedFileStream::fillBuffer()
{
    flushBuffer();
    bufferStart = position;
    bufferLength = 0;
    for (;;) {
        // A short read near the end of the file only gives a smaller window; EINTR is retried, any
        // other error throws.
        const ssize_t result = ::pread(fd, buffer.data(), buffer.size(), position);
        if (result >= 0) {
            bufferLength = static_cast<std::size_t>(result);
            return;
        }
        if (errno != EINTR) {
            fail("Cannot read from file");
        }
    }
}

void TBufferedFileStream::fail(const std::string& action) const
{
    // errno is saved first, because building the message could change it.
    const int code = errno;
    throw EFileStreamError(action + " \"" + fileName + "\". " + std::strerror(code));
}
