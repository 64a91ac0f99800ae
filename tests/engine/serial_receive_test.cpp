/*
 * Checks how AddSerialChar builds lines from serial input one character at a time. Feed collects
 * each line it returns, while the channel keeps the partial line and RecvCount between calls.
 */
#include "engine/serial_receive.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Feed(TChannelInfo& channel, const std::string& input)
{
    std::vector<std::string> lines;
    for (const char ch : input) {
        if (std::optional<std::string> line = AddSerialChar(channel, ch)) {
            lines.push_back(*line);
        }
    }
    return lines;
}

TEST(SerialReceive, ControlCharactersBecomeBlanksAndLineEndsCut)
{
    TChannelInfo channel;
    // Each line-end character becomes a blank and closes a line, so \r gives "abc " and \n alone
    // gives " ".
    EXPECT_EQ(Feed(channel, "abc\r\n"), (std::vector<std::string>{"abc ", " "}));
    EXPECT_EQ(Feed(channel, "a\tb"), std::vector<std::string>{});
    EXPECT_EQ(channel.RecvCount, 3);
    // The tab and \x01 become blanks, and \n adds one more before the cut, which resets RecvCount.
    EXPECT_EQ(Feed(channel, "\x01\n"), std::vector<std::string>{"a b  "});
    EXPECT_EQ(channel.RecvCount, 0);
}

TEST(SerialReceive, LongInputIsCutAt255AndTheRestWaits)
{
    TChannelInfo channel;
    // The line is returned once it holds 255 characters. The 45 y's stay pending until \r ends
    // them with a blank.
    const std::vector<std::string> lines = Feed(channel, std::string(255, 'x') + std::string(45, 'y'));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(255, 'x'));
    EXPECT_EQ(channel.RecvCount, 45);
    EXPECT_EQ(Feed(channel, "\r"), std::vector<std::string>{std::string(45, 'y') + " "});
}

} // namespace
