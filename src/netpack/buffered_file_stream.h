#pragma once

#include "platform/exception.h"
#include "platform/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class EFileStreamError : public Exception
{
public:
    explicit EFileStreamError(const std::string& message);
};

enum class TFileOpenMode
{
    Create,        // read and write, emptied or made new
    OpenRead,      // an existing file, read only
    OpenWrite,     // an existing file, write only
    OpenReadWrite, // an existing file, read and write
    OpenAppend     // an existing file, written at its end, wherever others sharing it have written
};

enum class TSeekOrigin
{
    Beginning,
    Current,
    End
};

// A file read and written through one memory buffer. Every failure raises EFileStreamError; the destructor
// writes out what the buffer still holds and ignores a failure, since it has nobody to report to.
// Opened to append, the stream only writes, and each Write reaches the file whole within one write of the
// system, so that writers sharing the file never split each other's pieces.
class TBufferedFileStream
{
public:
    // The file name is 8-bit text and is converted to the file system's encoding here.
    TBufferedFileStream(const std::string& fileName, TFileOpenMode mode, std::size_t bufferSize = 65536);
    // A file open already, as the mode says, which the stream owns from now on; its name is for messages.
    TBufferedFileStream(TUniqueFd file, const std::string& fileName, TFileOpenMode mode,
                        std::size_t bufferSize = 65536);
    ~TBufferedFileStream();
    TBufferedFileStream(const TBufferedFileStream&) = delete;
    TBufferedFileStream& operator=(const TBufferedFileStream&) = delete;

    std::int64_t Size() const;
    std::int64_t Position() const { return position; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin);
    // Reads up to count bytes from the position; fewer at the end of the file, 0 past it.
    std::size_t Read(char* data, std::size_t count);
    void Write(const char* data, std::size_t count);
    void Write(const std::string& data) { Write(data.data(), data.size()); }
    // Writes out what the buffer holds.
    void Flush() { flushBuffer(); }

private:
    void append(const char* data, std::size_t count);
    void writeOut(const char* data, std::size_t count, std::int64_t offset);
    void flushBuffer();
    void fillBuffer();
    [[noreturn]] void fail(const std::string& action) const;

    std::string fileName;
    int fd = -1;
    bool appending = false;
    std::int64_t position = 0;
    std::vector<char> buffer;
    std::int64_t bufferStart = 0; // file offset of buffer[0]
    std::size_t bufferLength = 0; // valid bytes in the buffer
    bool bufferDirty = false;     // the valid bytes still have to be written
};
