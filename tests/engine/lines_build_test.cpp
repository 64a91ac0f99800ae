/*
 * Tests lines::BuildLine, which builds the next line that a client of a channel sends and stores
 * it in that client's LastLine. The fake host collects the progress rows it is shown and the
 * messages it is logged. Each test sets the channel's DataFormat and source, then calls BuildLine
 * repeatedly and checks what was sent, the shared read position, what finishing a file does, and
 * when a progress row is shown. The fixture adds a text source held in memory and a binary file
 * written to a temporary folder.
 */
#include "engine/lines/escape_expander.h"
#include "engine/lines/line_builder.h"
#include "engine/text_file_lines.h"
#include "lines_fake_host.h"
#include "netpack/buffered_file_stream.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <limits>

using lines::BuildLine;

namespace {

// The file is written in binary mode, so zero bytes and CR LF stay as given. The temporary stream
// is closed at the end of its statement, so the file is complete before the path is returned.
std::string WriteFile(const QTemporaryDir& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

class LinesBuildTest : public LinesTest
{
protected:
    void UseTextFile(std::int32_t format, int lineCount)
    {
        host.Chan().DataFormat = format;
        host.Chan().DataText = "/data/lines.txt";
        std::string text = "line 1\n\\\\t \\#0\n";
        for (int i = 3; i <= lineCount; ++i) {
            text += "line " + std::to_string(i) + "\n";
        }
        host.Chan().TextLines = std::make_shared<const TTextFileLines>(text);
    }

    // 1050 bytes holding every byte value, backslashes and zeros included.
    void UseBinaryFile(std::int32_t format)
    {
        for (int i = 0; i < 1050; ++i) {
            binaryBytes += char(i % 256);
        }
        host.Chan().DataFormat = format;
        host.Chan().DataText = WriteFile(dir, "block.bin", binaryBytes);
        host.Chan().BinStream =
            std::make_unique<TBufferedFileStream>(host.Chan().DataText, TFileOpenMode::OpenRead);
        // With blocks of 100, the 1050 bytes go out as ten blocks of 100 and one of 50.
        host.Chan().BinBlockSize = 100;
    }

    QTemporaryDir dir;
    std::string binaryBytes;
};

TEST_F(LinesBuildTest, TextFileOnceSendsEveryLineThenFinishes)
{
    UseTextFile(dfTextFileOnce, 10);
    std::vector<std::string> sent;
    for (int i = 0; i < 10; ++i) {
        BuildLine(host, 1, 1);
        sent.push_back(host.Cli().LastLine);
    }
    EXPECT_EQ(sent.front(), "line 1\r\n");
    EXPECT_EQ(sent[1], "\\t 1234567\r\n"); // file lines get the dynamic pass only
    EXPECT_EQ(sent.back(), "line 10\r\n");
    EXPECT_TRUE(host.logged.empty());

    // The eleventh call finds no line left. It sends nothing, switches the channel to dfNone and
    // logs the finish once. Later calls stay silent.
    BuildLine(host, 1, 1);
    EXPECT_EQ(host.Cli().LastLine, "");
    EXPECT_EQ(host.Chan().DataFormat, dfNone);
    ASSERT_EQ(host.logged.size(), 1u);
    EXPECT_EQ(host.logged[0].channel, 1);
    EXPECT_EQ(host.logged[0].kind, 2);
    EXPECT_EQ(host.logged[0].message, "Finished Sending File - /data/lines.txt");

    BuildLine(host, 1, 1);
    EXPECT_EQ(host.Cli().LastLine, "");
    EXPECT_EQ(host.logged.size(), 1u);
}

TEST_F(LinesBuildTest, TextFileRepeatStartsOverAndClientsShareThePosition)
{
    UseTextFile(dfTextFileRepeat, 10);
    host.SetClientCount(2);
    for (int i = 0; i < 10; ++i) {
        BuildLine(host, 1, 1 + i % 2);
    }
    EXPECT_EQ(host.Cli(2).LastLine, "line 10\r\n");
    BuildLine(host, 1, 1);
    EXPECT_EQ(host.Cli(1).LastLine, "line 1\r\n");
    EXPECT_EQ(host.Chan().TextLinePos, std::string("line 1\n").size()) << "the position of line 2";
    EXPECT_EQ(host.Chan().DataFormat, dfTextFileRepeat);
    EXPECT_TRUE(host.logged.empty());
}

TEST_F(LinesBuildTest, BinaryFileSendsHundredByteBlocksWithoutEscapes)
{
    for (const std::int32_t format : {dfBinaryFileOnce, dfBinaryFileRepeat}) {
        SCOPED_TRACE(format);
        // Host and bytes are reset for each format, since UseBinaryFile appends.
        host = TFakeLineHost();
        binaryBytes.clear();
        UseBinaryFile(format);
        std::string received;
        for (int block = 0; block < 11; ++block) {
            BuildLine(host, 1, 1);
            EXPECT_EQ(host.Cli().LastLine.size(), block < 10 ? 100u : 50u);
            received += host.Cli().LastLine;
        }
        EXPECT_EQ(received, binaryBytes);
        ASSERT_EQ(host.shown.size(), 11u);
        EXPECT_EQ(host.shown.back().channel, 1);
        // The total is the byte count with thousands separators, and binary content is shown only
        // as "<binary data>".
        EXPECT_EQ(host.shown.back().total, "1,050");
        EXPECT_EQ(host.shown.back().lastLine, "<binary data>");

        BuildLine(host, 1, 1);
        if (format == dfBinaryFileOnce) {
            EXPECT_EQ(host.Cli().LastLine, "");
            EXPECT_EQ(host.Chan().DataFormat, dfNone);
            ASSERT_EQ(host.logged.size(), 1u);
            EXPECT_EQ(host.logged[0].message, "Finished Sending File - " + host.Chan().DataText);
        } else {
            EXPECT_EQ(host.Cli().LastLine, binaryBytes.substr(0, 100));
            EXPECT_EQ(host.Chan().BinPosition, 100);
            EXPECT_EQ(host.shown.back().total, "100");
            EXPECT_TRUE(host.logged.empty());
        }
    }
}

TEST_F(LinesBuildTest, BinaryFileBeyondTheLargestCountEndsItsPassAtTheEndOfTheFile)
{
    // A sparse file 150 bytes longer than the count can hold, read from 50 bytes before that limit.
    const std::int64_t countLimit = std::numeric_limits<std::int32_t>::max();
    const std::string path = WriteFile(dir, "huge.bin", "");
    // Resizing makes the file without writing its bytes, which read back as zeros.
    std::filesystem::resize_file(path, std::uintmax_t(countLimit + 150));
    for (const std::int32_t format : {dfBinaryFileOnce, dfBinaryFileRepeat}) {
        SCOPED_TRACE(format);
        host = TFakeLineHost();
        host.Chan().DataFormat = format;
        host.Chan().DataText = path;
        host.Chan().BinStream = std::make_unique<TBufferedFileStream>(path, TFileOpenMode::OpenRead);
        host.Chan().BinStream->Seek(countLimit - 50, TSeekOrigin::Beginning);
        host.Chan().BinPosition = std::int32_t(countLimit - 50);
        host.Chan().BinBlockSize = 100;

        std::vector<size_t> blockSizes;
        for (int block = 0; block < 3; ++block) {
            BuildLine(host, 1, 1);
            blockSizes.push_back(host.Cli().LastLine.size());
            if (block == 0) {
                // The first block ends 50 bytes past the int32 limit. The count stops at the limit
                // while the stream reads on, and the second block still gets the file's last 100
                // bytes.
                EXPECT_EQ(host.Chan().BinPosition, countLimit);
                EXPECT_EQ(host.shown.back().total, "2,147,483,647");
            }
        }
        if (format == dfBinaryFileOnce) {
            EXPECT_EQ(blockSizes, (std::vector<size_t>{100, 100, 0}));
            EXPECT_EQ(host.Chan().DataFormat, dfNone);
            ASSERT_EQ(host.logged.size(), 1u);
            EXPECT_EQ(host.logged[0].message, "Finished Sending File - " + path);
        } else {
            EXPECT_EQ(blockSizes, (std::vector<size_t>{100, 100, 100}));
            EXPECT_EQ(host.Chan().BinPosition, 100);
        }
    }
}

TEST_F(LinesBuildTest, MaskedTextIsFormattedThenExpanded)
{
    host.Chan().DataFormat = dfMaskedText;
    // The date and time fields of the template are formatted first. Inside the quotes, "\#0" then
    // expands to 1234567 and "\t" to the time, not to a tab.
    host.Cli().LineTemplate = "yyyy/mm/dd hh:nn:ss.zzz \"\\#0 \\t\"\r\n";
    BuildLine(host, 1, 1);
    EXPECT_EQ(host.Cli().LastLine, "2024/07/05 09:03:07.045 1234567 09:03:07\r\n");
}

TEST_F(LinesBuildTest, ProgressRowShowsTheTrimmedLineForOneClientOutsideServiceMode)
{
    host.Chan().DataFormat = dfSimpleText;
    host.Chan().TotLines = 1234;
    host.Cli().LineTemplate = " \t\\#0 line \r\n";
    BuildLine(host, 1, 1);
    EXPECT_EQ(host.Cli().LastLine, " \t1234567 line \r\n");
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].channel, 1);
    EXPECT_EQ(host.shown[0].total, "1,234");
    // The row's total is 1,234 with separators, and its line loses the leading blank and tab and
    // the trailing blank and CR LF.
    EXPECT_EQ(host.shown[0].lastLine, "1234567 line");

    host.serviceMode = true;
    // Service mode, and client 2 when two clients exist, add no row: the row count stays at one.
    BuildLine(host, 1, 1);
    host.serviceMode = false;
    host.SetClientCount(2);
    host.Cli(2).LineTemplate = "x";
    BuildLine(host, 1, 2);
    EXPECT_EQ(host.Cli(2).LastLine, "x");
    EXPECT_EQ(host.shown.size(), 1u);
}

TEST_F(LinesBuildTest, BinaryProgressIsKeptForManyClientsButNotInServiceMode)
{
    UseBinaryFile(dfBinaryFileRepeat);
    host.SetClientCount(2);
    BuildLine(host, 1, 2);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].total, "100");

    host.serviceMode = true;
    // Clients share the binary position, so client 1 gets the second block.
    BuildLine(host, 1, 1);
    EXPECT_EQ(host.Cli(1).LastLine, binaryBytes.substr(100, 100));
    EXPECT_EQ(host.shown.size(), 1u);
}

TEST_F(LinesBuildTest, NothingIsBuiltForFormatNoneOrInvalidNumbers)
{
    host.Cli().LineTemplate = "text";
    host.Cli().LastLine = "old";
    BuildLine(host, 1, 1);
    // With no data format set, BuildLine clears LastLine.
    EXPECT_EQ(host.Cli().LastLine, "");

    host.Chan().DataFormat = dfSimpleText;
    host.Cli().LastLine = "old";
    // Channel 0 or 2 and client 0 or 2 lie outside the one channel and one client. For these
    // LastLine keeps "old" and no row is shown.
    for (const auto& [channel, client] : {std::pair{0, 1}, {2, 1}, {1, 0}, {1, 2}}) {
        BuildLine(host, channel, client);
    }
    EXPECT_EQ(host.Cli().LastLine, "old");
    EXPECT_TRUE(host.shown.empty());
}
