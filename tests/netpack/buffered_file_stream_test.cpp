/*
 * Checks TBufferedFileStream, which holds writes in a buffer of the given size and sends them to
 * the file when they no longer fit, on Flush, or when the stream is destroyed. Reads and seeks see
 * bytes that are still buffered, and failures raise EFileStreamError. Each test works in a fresh
 * temporary folder. contents reads the file from disk apart from the stream, so a comparison shows
 * only what has reached the file.
 */
#include "netpack/buffered_file_stream.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace {

class BufferedFileStreamTest : public ::testing::Test
{
protected:
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }

    static std::string contents(const std::string& fileName)
    {
        QFile file(QString::fromStdString(fileName));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }

    static void writeFile(const std::string& fileName, const std::string& data)
    {
        QFile file(QString::fromStdString(fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data.data(), static_cast<qint64>(data.size()));
    }

    QTemporaryDir dir;
};

TEST_F(BufferedFileStreamTest, WritesReachTheFileOnlyWhenTheBufferIsFreed)
{
    const std::string name = path("log.txt");
    writeFile(name, "header\r\n");
    {
        TBufferedFileStream stream(name, TFileOpenMode::OpenReadWrite, 16384);
        // The 8-byte header puts the end at 8. Two 10-byte writes make Size 8 + 10 + 10 = 28, yet
        // both fit the 16384-byte buffer, so the file still holds only the header until the stream
        // goes out of scope.
        EXPECT_EQ(stream.Seek(0, TSeekOrigin::End), 8);
        stream.Write("line one\r\n");
        stream.Write("line two\r\n");
        EXPECT_EQ(stream.Size(), 28);
        EXPECT_EQ(contents(name), "header\r\n");
    }
    EXPECT_EQ(contents(name), "header\r\nline one\r\nline two\r\n");
}

TEST_F(BufferedFileStreamTest, WritesLargerThanTheBufferKeepTheirOrder)
{
    const std::string name = path("big.bin");
    std::string data;
    for (int i = 0; i < 5000; ++i) {
        data += static_cast<char>(i % 251);
    }
    {
        // With a 64-byte buffer, the first 10 bytes wait in the buffer. The 4990-byte write is
        // larger than the buffer, so those 10 must go out ahead of it for the order to hold.
        TBufferedFileStream stream(name, TFileOpenMode::Create, 64);
        stream.Write(data.substr(0, 10));
        stream.Write(data.substr(10));
    }
    EXPECT_EQ(contents(name), data);
}

// Writers appending to one file never write over each other, and each piece goes out whole: what does
// not fit the buffer sends the buffer out first, and a piece larger than the buffer goes out by itself.
TEST_F(BufferedFileStreamTest, AppendingWritersKeepEveryPieceWhole)
{
    const std::string name = path("shared.txt");
    writeFile(name, "header\r\n");
    // Each writer has 16 bytes. a2 (10) does not fit beside a1 (10), so first sends a1 and keeps
    // a2. b2 (28) is larger than the buffer, so second sends b1 and then b2 alone. a2 stays
    // buffered until Flush, which is why it lands last.
    TBufferedFileStream first(name, TFileOpenMode::OpenAppend, 16);
    TBufferedFileStream second(name, TFileOpenMode::OpenAppend, 16);
    first.Write("a1 piece\r\n");
    second.Write("b1 piece\r\n");
    first.Write("a2 piece\r\n");
    second.Write("b2, longer than the buffer\r\n");
    EXPECT_EQ(contents(name), "header\r\na1 piece\r\nb1 piece\r\nb2, longer than the buffer\r\n");
    first.Flush();
    EXPECT_EQ(contents(name), "header\r\na1 piece\r\nb1 piece\r\nb2, longer than the buffer\r\na2 piece\r\n");
}

TEST_F(BufferedFileStreamTest, ReadsBlocksWithAShortOneAtTheEndAndStartsOver)
{
    const std::string name = path("data.bin");
    std::string data;
    for (int i = 0; i < 1050; ++i) {
        data += static_cast<char>(i % 256);
    }
    writeFile(name, data);
    TBufferedFileStream stream(name, TFileOpenMode::OpenRead, 256);
    EXPECT_EQ(stream.Size(), 1050);
    std::string read;
    char block[100];
    std::size_t count = 0;
    int blocks = 0;
    // Reads of 100 from 1050 bytes give ten full blocks and a final 50, which makes 11. The loop
    // ends when Read returns 0.
    while ((count = stream.Read(block, sizeof block)) > 0) {
        read.append(block, count);
        ++blocks;
    }
    EXPECT_EQ(blocks, 11);
    EXPECT_EQ(read, data);
    EXPECT_EQ(stream.Position(), 1050);
    EXPECT_EQ(stream.Seek(0, TSeekOrigin::Beginning), 0);
    EXPECT_EQ(stream.Read(block, sizeof block), 100u);
    EXPECT_EQ(std::string(block, 100), data.substr(0, 100));
}

TEST_F(BufferedFileStreamTest, ReadSeesBytesStillInTheBuffer)
{
    const std::string name = path("mixed.bin");
    // An 8-byte buffer, smaller than the 13 bytes written, so the reads below span bytes on disk
    // and bytes still in the buffer.
    TBufferedFileStream stream(name, TFileOpenMode::Create, 8);
    stream.Write("0123456789abc");
    // From position 13, -5 lands at 8, so 5 of the 16 requested bytes remain: "89abc".
    stream.Seek(-5, TSeekOrigin::Current);
    char data[16] = {};
    EXPECT_EQ(stream.Read(data, sizeof data), 5u);
    EXPECT_EQ(std::string(data, 5), "89abc");
    stream.Seek(2, TSeekOrigin::Beginning);
    // Overwrites positions 2 and 3 in place ("23" becomes "XY") without changing the 13-byte
    // length.
    stream.Write("XY");
    stream.Seek(0, TSeekOrigin::Beginning);
    EXPECT_EQ(stream.Read(data, sizeof data), 13u);
    EXPECT_EQ(std::string(data, 13), "01XY456789abc");
}

TEST_F(BufferedFileStreamTest, FailuresRaise)
{
    EXPECT_THROW(TBufferedFileStream(path("missing.txt"), TFileOpenMode::OpenRead), EFileStreamError);
    EXPECT_THROW(TBufferedFileStream(path("no/such/folder.txt"), TFileOpenMode::Create), EFileStreamError);

    const std::string name = path("short.txt");
    writeFile(name, "abc");
    TBufferedFileStream stream(name, TFileOpenMode::OpenRead);
    // A position before the start of the file raises.
    EXPECT_THROW(stream.Seek(-1, TSeekOrigin::Beginning), EFileStreamError);
    try {
        TBufferedFileStream missing(path("missing.txt"), TFileOpenMode::OpenReadWrite);
        FAIL() << "opening a missing file succeeded";
    } catch (const EFileStreamError& error) {
        // The error text carries the file name.
        EXPECT_NE(std::string(error.what()).find("missing.txt"), std::string::npos);
    }
}

TEST_F(BufferedFileStreamTest, WritingAReadOnlyStreamRaisesWhenTheBufferGoesOut)
{
    const std::string name = path("ro.txt");
    writeFile(name, "abc");
    TBufferedFileStream stream(name, TFileOpenMode::OpenRead, 4);
    // "1234" exactly fills the 4-byte buffer, so nothing is sent yet. "5" does not fit, so the
    // buffer goes out to a file opened only for reading, and that raises.
    stream.Write("1234");
    EXPECT_THROW(stream.Write("5"), EFileStreamError);
}

} // namespace
