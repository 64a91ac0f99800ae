/*
 * Checks how `SetDataType` binds a channel to a named data type, and how `SetHowOften` turns the
 * rate cells into an interval and a line count. `Bind` builds a channel with a description, type,
 * remote port and TLS flag, runs the binding with a fresh text-file table, and collects its
 * messages. The `DataFileBinding` fixture writes files into a temporary directory and passes that
 * directory as the program directory, so relative names resolve there. The cases trace the text
 * kept, the CR LF added, the HTTP URLs and parameters split out, the file limits, and each message
 * logged.
 */
#include "engine/data_type_binding.h"
#include "engine/text_file_table.h"
#include "netpack/buffered_file_stream.h"
#include "platform/unique_fd.h"
#include "process_memory.h"
#include "text_lines_of.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Bound
{
    TChannelInfo channel;
    std::vector<std::string> messages;
};

// The program directory defaults to "/prog", which no text case depends on. Only the file cases
// pass a real directory.
Bound Bind(const TDataTypeList& dataTypes, const std::string& typeName, std::int32_t chanType = ctTcpClient,
           const std::string& remPort = "80", bool useSsl = false, const std::string& progDir = "/prog")
{
    Bound bound;
    bound.channel.ChanDescr = "Descr";
    bound.channel.ChanType = chanType;
    bound.channel.DataTypeName = typeName;
    bound.channel.NetRemPort = remPort;
    bound.channel.UseSsl = useSsl;
    // A new table for each binding, so no file loaded by one case can be shared with the next.
    TTextFileTable textFiles;
    SetDataType(bound.channel, dataTypes, progDir, textFiles,
                [&bound](const std::string& message) { bound.messages.push_back(message); });
    return bound;
}

TEST(DataTypeBinding, TextsAndHttpRequests)
{
    // Two entries are named "Get". The lookup is exact in letter case and takes the first match,
    // so "Get" binds the HTTP entry and "get" is not found.
    const TDataTypeList types = {
        {"Empty", dfSimpleText, "", false},
        {"NoFormat", dfNone, "text", false},
        {"Simple", dfSimpleText, "abc", false},
        {"Masked", dfMaskedText, "\"x\"hh:nn", false},
        {"NoCrLf", dfSimpleText, "abc", true},
        {"EscN", dfSimpleText, "abc\\n", false},
        {"EndsTab", dfSimpleText, "abc\t", false},
        {"Get", dfHttpGet, "/a?x=1|/b", false},
        {"Post", dfHttpPost, "/a|/b?x=1", false},
        {"PostQ", dfHttpPost, "?x=1", false},
        {"PutTrail", dfHttpPut, "/a|", false},
        {"PutLead", dfHttpPut, "|/a", false},
        {"Get", dfSimpleText, "second of the same name", false},
    };
    struct Case
    {
        const char* type;
        std::int32_t chanType;
        const char* remPort;
        bool ssl;
        std::vector<std::string> messages;
        std::int32_t format;
        std::string text;
        std::vector<std::string> urls;
    };
    // TCP, serial and server channels get CR LF appended, while UDP, the no-CR-LF flag and a text
    // ending in a tab do not. "\\n" stays literal. The text is split at each '|' into URLs, with a
    // leading '|' not split. A POST takes the query of the last URL as its parameters, "?x=1"
    // alone stays a URL, and GET keeps its query. Port 80 is expected for HTTP and 443 for HTTPS,
    // and any other pairing warns.
    const Case cases[] = {
        {"Nope", ctTcpClient, "80", false, {"Error: Data Type Not Found - Nope"}, dfNone, "", {}},
        {"get", ctTcpClient, "80", false, {"Error: Data Type Not Found - get"}, dfNone, "", {}},
        {"Empty", ctTcpClient, "80", false, {"Error: No Data Found"}, dfNone, "", {}},
        {"NoFormat", ctTcpClient, "80", false, {"Error: No Data Found"}, dfNone, "text", {}},
        {"Simple", ctTcpClient, "80", false, {"Descr, Simple, Data: abc"}, dfSimpleText, "abc\r\n", {}},
        {"Simple", ctSerial, "", false, {"Descr, Simple, Data: abc"}, dfSimpleText, "abc\r\n", {}},
        {"Masked",
         ctTcpServer,
         "",
         false,
         {"Descr, Masked, Data: \"x\"hh:nn"},
         dfMaskedText,
         "\"x\"hh:nn\r\n",
         {}},
        {"Simple", ctUdpClient, "514", false, {"Descr, Simple, Data: abc"}, dfSimpleText, "abc", {}},
        {"NoCrLf", ctTcpClient, "80", false, {"Descr, NoCrLf, Data: abc"}, dfSimpleText, "abc", {}},
        {"EscN", ctTcpClient, "80", false, {"Descr, EscN, Data: abc\\n"}, dfSimpleText, "abc\\n\r\n", {}},
        {"EndsTab", ctTcpClient, "80", false, {"Descr, EndsTab, Data: abc\t"}, dfSimpleText, "abc\t", {}},
        {"Get", ctUdpClient, "80", false, {"HTTP Requests Require TCP Client"}, dfNone, "/a?x=1|/b", {}},
        {"Get",
         ctTcpClient,
         "80",
         false,
         {"Descr, Get, URL1: /a?x=1URL2: /b, Params: "},
         dfHttpGet,
         "",
         {"/a?x=1", "/b"}},
        {"Post",
         ctTcpClient,
         "8080",
         false,
         {"Warning, HTTP Usually Uses Port 80", "Descr, Post, URL1: /aURL2: /b, Params: x=1"},
         dfHttpPost,
         "x=1",
         {"/a", "/b"}},
        {"PostQ", ctTcpClient, "443", true, {"Descr, PostQ, URL1: ?x=1, Params: "}, dfHttpPost, "", {"?x=1"}},
        {"PutTrail",
         ctTcpClient,
         "80",
         true,
         {"Warning, HTTPS Usually Uses Port 443", "Descr, PutTrail, URL1: /aURL2: , Params: "},
         dfHttpPut,
         "",
         {"/a", ""}},
        {"PutLead",
         ctTcpClient,
         "80",
         false,
         {"Descr, PutLead, URL1: |/a, Params: "},
         dfHttpPut,
         "",
         {"|/a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " on type " + std::to_string(c.chanType));
        const Bound bound = Bind(types, c.type, c.chanType, c.remPort, c.ssl);
        EXPECT_EQ(bound.messages, c.messages);
        EXPECT_EQ(bound.channel.DataFormat, c.format);
        EXPECT_EQ(bound.channel.DataText, c.text);
        // Each URL is one line of a session, so the URL count sets `LinesPerSession`, and one line
        // goes out per tick.
        if (!c.urls.empty()) {
            EXPECT_EQ(bound.channel.HttpUrls, c.urls);
            EXPECT_EQ(bound.channel.HttpUrlCount, static_cast<std::int32_t>(c.urls.size()));
            EXPECT_EQ(bound.channel.LinesPerSession, static_cast<std::int32_t>(c.urls.size()));
            EXPECT_EQ(bound.channel.LinesPerTick, 1);
            EXPECT_TRUE(bound.channel.HttpMode);
        } else {
            EXPECT_FALSE(bound.channel.HttpMode);
        }
    }
}

TEST(DataTypeBinding, HttpParametersAreCutAt999Characters)
{
    const std::string params(1500, 'p');
    // "/u?" followed by 1500 characters yields parameters of 1500 characters, and only the first
    // 999 of them are kept.
    const Bound bound = Bind({{"Post", dfHttpPost, "/u?" + params, false}}, "Post");
    EXPECT_EQ(bound.channel.DataText, params.substr(0, 999));
}

TEST(DataTypeBinding, NoDataTypesLeavesTheChannelAlone)
{
    // An empty type list logs nothing, unlike a name missing from a non-empty list, which logs
    // "Data Type Not Found".
    const Bound bound = Bind({}, "Anything");
    EXPECT_TRUE(bound.messages.empty());
    EXPECT_EQ(bound.channel.DataFormat, dfNone);
}

class DataFileBinding : public ::testing::Test
{
protected:
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }

    void WriteFile(const char* name, const std::string& bytes) const
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    static std::string Lines(int count, const char* lineEnd)
    {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += "line " + std::to_string(i) + lineEnd;
        }
        return text;
    }

    // Passes the temporary directory as the program directory. A relative name is therefore found
    // there, and each message names the full path.
    Bound BindFile(std::int32_t format, const std::string& name) const
    {
        return Bind({{"File", format, name, false}}, "File", ctTcpClient, "80", false,
                    dir.path().toStdString());
    }

    QTemporaryDir dir;
};

TEST_F(DataFileBinding, TextFileNeedsTenLines)
{
    // Nine lines ended by CR LF plus one more CR LF give ten lines, the last of them empty.
    // nine.txt has only nine.
    WriteFile("ten.txt", Lines(9, "\r\n") + "\r\n");
    WriteFile("nine.txt", Lines(9, "\n"));
    // Four CR-ended lines, four LF-ended lines, "a" ended by CR LF, and "b" with no end make ten.
    // All three endings count, and so does an unended last line.
    WriteFile("mixed.txt", Lines(4, "\r") + Lines(4, "\n") + "a\r\nb");

    Bound ten = BindFile(dfTextFileRepeat, "ten.txt");
    EXPECT_EQ(ten.messages, std::vector<std::string>{"Descr, File, Text File: " + Path("ten.txt")});
    EXPECT_EQ(ten.channel.DataFormat, dfTextFileRepeat);
    ASSERT_NE(ten.channel.TextLines, nullptr);
    const std::vector<std::string> tenLines = LinesOf(*ten.channel.TextLines);
    EXPECT_EQ(tenLines.size(), 10u);
    EXPECT_EQ(tenLines.back(), "") << "an empty line counts";
    EXPECT_EQ(ten.channel.DataText, Path("ten.txt"));

    // An absolute name is used as it stands.
    Bound mixed = BindFile(dfTextFileOnce, Path("mixed.txt"));
    EXPECT_EQ(mixed.channel.DataFormat, dfTextFileOnce);
    ASSERT_NE(mixed.channel.TextLines, nullptr);
    const std::vector<std::string> mixedLines = LinesOf(*mixed.channel.TextLines);
    EXPECT_EQ(mixedLines.size(), 10u);
    EXPECT_EQ(mixedLines.back(), "b");

    Bound nine = BindFile(dfTextFileOnce, "nine.txt");
    EXPECT_EQ(nine.messages, std::vector<std::string>{"Error: File Too Few Lines - " + Path("nine.txt")});
    EXPECT_EQ(nine.channel.DataFormat, dfNone);
    EXPECT_EQ(nine.channel.TextLines, nullptr);
}

// Refused by its size before a byte of it is read, so that a huge file neither fills the memory nor holds
// up the load; a file at the limit is read. The files are sparse: they take no disk.
TEST_F(DataFileBinding, TextFileOverTheLimitIsRefusedAtOnceWithoutReadingIt)
{
    const std::string tooLarge = "Error: File Too Large (Limit 536,870,912 Bytes) - ";
    struct Case
    {
        const char* name;
        std::int64_t size;
        std::string message;
    };
    // 4 << 30 is 4,294,967,296 bytes. The file exactly at the limit is read, but it holds only
    // zero bytes with no line end, so it fails for too few lines instead.
    const Case cases[] = {
        {"over.txt", MaxTextFileBytes + 1, tooLarge + Path("over.txt")},
        {"huge.txt", std::int64_t(4) << 30, tooLarge + Path("huge.txt")},
        {"limit.txt", MaxTextFileBytes, "Error: File Too Few Lines - " + Path("limit.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TUniqueFd fd(::open(Path(c.name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd.IsOpen());
        // Extending with `ftruncate` writes no data, so the length is set without the disk or the
        // test spending time on it.
        ASSERT_EQ(::ftruncate(fd.Get(), c.size), 0);
        const std::int64_t before = ProcessMemoryBytes();
        QElapsedTimer elapsed;
        elapsed.start();
        const Bound bound = BindFile(dfTextFileRepeat, c.name);
        EXPECT_EQ(bound.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(bound.channel.DataFormat, dfNone);
        if (c.size > MaxTextFileBytes) {
            // One second and a sixteenth of the limit in memory growth are the bounds that a file
            // read in full would exceed.
            EXPECT_LT(elapsed.elapsed(), 1000);
            EXPECT_LT(ProcessMemoryBytes() - before, MaxTextFileBytes / 16) << "nothing of it was read";
        }
    }
}

TEST_F(DataFileBinding, BinaryFileNeedsThousandBytes)
{
    // 1000 bytes is the least accepted; at 999 the file is refused.
    WriteFile("big.bin", std::string(1000, '\x01'));
    WriteFile("small.bin", std::string(999, '\x01'));

    Bound big = BindFile(dfBinaryFileRepeat, "big.bin");
    EXPECT_EQ(big.messages, std::vector<std::string>{"Descr, File, Binary File: " + Path("big.bin")});
    EXPECT_EQ(big.channel.DataFormat, dfBinaryFileRepeat);
    ASSERT_NE(big.channel.BinStream, nullptr);
    EXPECT_EQ(big.channel.BinStream->Position(), 0);
    // The stream starts at the beginning of the file and is sent in blocks of 100 bytes.
    EXPECT_EQ(big.channel.BinBlockSize, 100);

    Bound small = BindFile(dfBinaryFileOnce, "small.bin");
    EXPECT_EQ(small.messages, std::vector<std::string>{"Error: File Too Small - " + Path("small.bin")});
    EXPECT_EQ(small.channel.DataFormat, dfNone);
    EXPECT_NE(small.channel.BinStream, nullptr) << "the stream stays with the channel";
}

TEST_F(DataFileBinding, MissingAndUnreadableFiles)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // A FIFO with no writer would block a plain open, and the binding must refuse it without
    // hanging.
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    struct Case
    {
        std::int32_t format;
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {dfTextFileOnce, "absent.txt", "Error: File Not Found - " + Path("absent.txt")},
        {dfBinaryFileOnce, Path("absent.bin"), "Error: File Not Found - " + Path("absent.bin")},
        {dfTextFileRepeat, "folder", "Error: Failed to Load File - " + Path("folder")},
        {dfBinaryFileRepeat, "folder", "Error: Failed to Load File - " + Path("folder")},
        // a FIFO would block the opening forever
        {dfTextFileOnce, "pipe", "Error: Failed to Load File - " + Path("pipe")},
        {dfBinaryFileOnce, "pipe", "Error: Failed to Load File - " + Path("pipe")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bound bound = BindFile(c.format, c.name);
        EXPECT_EQ(bound.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(bound.channel.DataFormat, dfNone);
        EXPECT_EQ(bound.channel.BinStream, nullptr);
        EXPECT_EQ(bound.channel.TextLines, nullptr);
    }
}

// A count or name that the rate replaces is said, once, in the form the client cap uses; a count that the
// rate does not use is not.
TEST(SendRate, HowOftenAndOftenBy)
{
    struct Case
    {
        const char* howOften;
        const char* oftenBy;
        std::int64_t intervalMs;
        std::int32_t linesPerTick;
        std::vector<std::string> messages;
    };
    const std::string countTakenAsOne = " Not a Count from 1 to 60, Taken as 1";
    // The rate name must match exactly, and an unknown name means once a minute with the count
    // unchecked. "Each Second" sends the count (1 to 60) each second. Per minute or hour, the
    // period is divided by the count: 60000 / 7 = 8571 and 3600000 / 7 = 514285, both truncated. A
    // count outside 1 to 60 is taken as 1. " 7x" reads as 7 without a message. "Random" gives
    // interval 0 and ignores the count.
    const Case cases[] = {
        {"Each Second", "5", 1000, 5, {}},
        {"Each Second", "60", 1000, 60, {}},
        {"Each Second", "61", 1000, 1, {"Often By 61" + countTakenAsOne}},
        {"Each Second", "100", 1000, 1, {"Often By 100" + countTakenAsOne}},
        {"Each Second", "0", 1000, 1, {"Often By 0" + countTakenAsOne}},
        {"Each Second", "-5", 1000, 1, {"Often By -5" + countTakenAsOne}},
        {"Each Second", "abc", 1000, 1, {"Often By abc" + countTakenAsOne}},
        {"Each Second", " 7x", 1000, 7, {}},
        {"Each Minute", "7", 8571, 1, {}},
        {"Each Minute", "60", 1000, 1, {}},
        {"Each Minute", "120", 60000, 1, {"Often By 120" + countTakenAsOne}},
        {"Each Minute", "", 60000, 1, {"Often By \"\"" + countTakenAsOne}},
        {"Each Hour", "7", 514285, 1, {}},
        {"Each Hour", "60", 60000, 1, {}},
        {"Each Hour", "0", 3600000, 1, {"Often By 0" + countTakenAsOne}},
        {"Random", "9", 0, 1, {}},
        {"Random", "abc", 0, 1, {}},
        {"each second", "5", 60000, 1, {"How Often \"each second\" Not a Rate Name, Taken as Once a Minute"}},
        {"Never", "500", 60000, 1, {"How Often \"Never\" Not a Rate Name, Taken as Once a Minute"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.howOften) + " / " + c.oftenBy);
        TChannelInfo channel;
        // Starts at 99, so each case shows that the rate always writes its own count, 1 for every
        // case that is not a valid per-second one.
        channel.LinesPerTick = 99;
        std::vector<std::string> messages;
        SetHowOften(channel, c.howOften, c.oftenBy,
                    [&messages](const std::string& message) { messages.push_back(message); });
        EXPECT_EQ(channel.IntervalMs, c.intervalMs);
        EXPECT_EQ(channel.LinesPerTick, c.linesPerTick);
        EXPECT_EQ(messages, c.messages);
    }
}

} // namespace
