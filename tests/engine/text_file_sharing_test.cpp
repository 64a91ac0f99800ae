/*
 * Checks that channels of one load which name the same text file, by any path that resolves to it,
 * share one TTextFileLines, and that a later load reads a changed file again. The fixture writes
 * files into a temporary directory, builds pylfex5.ini with DataType and Network tables and loads
 * it with LoadChannelTables. Sharing is judged by equal TextLines pointers. One test then moves
 * the tables into a TFakeLineHost and drives lines::BuildLine to show that each channel keeps its
 * own position in the shared lines.
 */
#include "engine/channel_table.h"
#include "engine/lines/line_builder.h"
#include "engine/text_file_lines.h"
#include "fake_line_host.h"
#include "helpers/table_text.h"
#include "process_memory.h"
#include "settings/ini_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Channels of one load that name a text file, by whatever name, share one copy of it.
class TextFileSharing : public ::testing::Test
{
protected:
    // Full path of a name inside the temporary directory.
    std::string Path(const std::string& name) const
    {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }

    // A failed ASSERT here returns from this helper only, and the test goes on.
    void WriteFile(const std::string& name, const std::string& bytes) const
    {
        QFile file(QString::fromStdString(Path(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    }

    // One UDP channel for each data type named, in order; the data types are all text files.
    void Load(const std::vector<StringArray>& dataTypes, const std::vector<std::string>& channelTypes)
    {
        std::vector<StringArray> network;
        for (const std::string& type : channelTypes) {
            network.push_back({"", "UDP Client", "True", "0.0.0.0", "0", "IPv4", "False", "127.0.0.1", "514",
                               "1", "0", type, "Each Minute", "1", "1", "", ""});
        }
        WriteFile("pylfex5.ini", "[FormMain]\r\nDataType=" + WriteTableText(dataTypes) +
                                     "\r\nNetwork=" + WriteTableText(network) + "\r\n");
        // The directory path is passed to the load, so relative names such as lines.txt and
        // sub/../lines.txt resolve inside it. Load messages are ignored.
        ASSERT_TRUE(LoadChannelTables(TIniFile(Path("pylfex5.ini")), {}, dir.path().toStdString(), tables,
                                      [](std::int32_t, const std::string&) {}));
        ASSERT_EQ(tables.TotChannels, std::int32_t(channelTypes.size()));
    }

    // Channels are numbered from 1; at() throws on a channel past the table, and a channel with no
    // text file gives nullptr.
    const TTextFileLines* LinesOf(std::int32_t channel) const
    {
        return tables.ChannelInfos.at(std::size_t(channel)).TextLines.get();
    }

    // The directory and every file written to it go away with the fixture.
    QTemporaryDir dir;
    TChannelTables tables;
};

TEST_F(TextFileSharing, ManyChannelsHoldOneCopyAndMemoryGrowsByTheFileOnce)
{
    std::string text;
    // Builds about 4 MB of log lines, each one distinct, ended by LF.
    for (int i = 0; text.size() < 4'000'000; ++i) {
        text += "Dec 14 20:56:" + std::to_string(10 + i % 50) + " host sshd[" + std::to_string(1000 + i) +
                "]: Accepted publickey for user from 127.0.0.1 port 50000\n";
    }
    WriteFile("log.txt", text);
    const std::int32_t channels = 200;
    // Memory is measured around the load only, so the growth is what the 200 channels' text costs.
    const std::int64_t before = ProcessMemoryBytes();
    Load({{"Log", "Text File - Repeat", "log.txt", "False"}}, std::vector<std::string>(channels, "Log"));
    const std::int64_t growth = ProcessMemoryBytes() - before;

    // The text is at least 4,000,000 bytes. One copy per channel would be about 800 MB, while the
    // bound is under 8 MB.
    EXPECT_LT(growth, 2 * std::int64_t(text.size())) << "the file is held once, not once per channel";
    ASSERT_NE(LinesOf(1), nullptr);
    EXPECT_EQ(LinesOf(1)->Size(), text.size());
    for (std::int32_t i = 2; i <= channels; ++i) {
        ASSERT_EQ(LinesOf(i), LinesOf(1)) << "channel " << i << " holds the same copy";
    }
}

TEST_F(TextFileSharing, EachChannelTakesTheLinesInOrderFromItsOwnPosition)
{
    std::string text;
    std::vector<std::string> expected;
    for (int i = 1; i <= 12; ++i) {
        expected.push_back("line " + std::to_string(i));
        text += expected.back() + "\r\n";
    }
    WriteFile("lines.txt", text);
    // A Once and a Repeat channel on the same file must share one copy.
    Load({{"Once", "Text File - Once", "lines.txt", "False"},
          {"Repeat", "Text File - Repeat", "lines.txt", "False"}},
         {"Once", "Repeat"});
    ASSERT_EQ(LinesOf(1), LinesOf(2));

    TFakeLineHost host;
    // The channels are moved out, so LinesOf can no longer be used below; the host's channels are
    // read instead.
    host.channels = std::move(tables.ChannelInfos);
    std::vector<std::string> once;
    std::vector<std::string> repeat;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        lines::BuildLine(host, 1, 1);
        once.push_back(host.channels[1].Clients[1].LastLine);
        lines::BuildLine(host, 2, 1);
        repeat.push_back(host.channels[2].Clients[1].LastLine);
        // Another channel's line in between moves nobody else on.
        lines::BuildLine(host, 2, 1);
        repeat.push_back(host.channels[2].Clients[1].LastLine);
    }
    std::vector<std::string> sent;
    for (const std::string& line : expected) {
        sent.push_back(line + "\r\n");
    }
    EXPECT_EQ(once, sent);
    // After the loop, Repeat has taken 24 lines, the 12 twice over, while Once has taken 12.
    std::vector<std::string> twice = sent;
    twice.insert(twice.end(), sent.begin(), sent.end());
    EXPECT_EQ(repeat, twice) << "Repeat starts again at the top";

    // The 13th line for Once ends the file: the channel's DataFormat becomes dfNone, and one
    // message names the full path.
    lines::BuildLine(host, 1, 1);
    EXPECT_EQ(host.channels[1].DataFormat, dfNone);
    ASSERT_EQ(host.logged.size(), 1u);
    EXPECT_EQ(host.logged[0].message, "Finished Sending File - " + Path("lines.txt"));
    lines::BuildLine(host, 2, 1);
    EXPECT_EQ(host.channels[2].Clients[1].LastLine, "line 1\r\n");
}

TEST_F(TextFileSharing, EveryNameOfOneFileSharesItsCopyWithinALoadAndAChangedFileIsReadAnewAtTheNext)
{
    std::string text;
    for (int i = 1; i <= 10; ++i) {
        text += "first " + std::to_string(i) + "\n";
    }
    WriteFile("lines.txt", text);
    WriteFile("copy.txt", text);
    // The sub directory must exist for sub/../lines.txt to name a real path.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    ASSERT_TRUE(
        QFile::link(QString::fromStdString(Path("lines.txt")), QString::fromStdString(Path("link.txt"))));
    Load({{"Relative", "Text File - Repeat", "lines.txt", "False"},
          {"Absolute", "Text File - Repeat", Path("lines.txt"), "False"},
          {"Dotted", "Text File - Repeat", "sub/../lines.txt", "False"},
          {"Link", "Text File - Repeat", "link.txt", "False"},
          {"Copy", "Text File - Repeat", "copy.txt", "False"}},
         {"Relative", "Absolute", "Dotted", "Link", "Copy"});
    ASSERT_NE(LinesOf(1), nullptr);
    // The relative, absolute, dotted and linked names (channels 1 to 4) share one copy; channel
    // 5's copy.txt has the same bytes but is its own file.
    for (std::int32_t i = 2; i <= 4; ++i) {
        EXPECT_EQ(LinesOf(i), LinesOf(1)) << "channel " << i;
    }
    ASSERT_NE(LinesOf(5), nullptr);
    EXPECT_NE(LinesOf(5), LinesOf(1)) << "another file of the same bytes is another file";

    // "second\n" is 7 bytes, so the next load must hold text.size() + 7 bytes and not the earlier
    // copy.
    WriteFile("lines.txt", text + "second\n");
    Load({{"Relative", "Text File - Repeat", "lines.txt", "False"}}, {"Relative"});
    ASSERT_NE(LinesOf(1), nullptr);
    EXPECT_EQ(LinesOf(1)->Size(), text.size() + 7);
}

} // namespace
