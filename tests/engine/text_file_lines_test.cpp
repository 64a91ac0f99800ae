#include "engine/text_file_lines.h"
#include "helpers/general.h"
#include "text_lines_of.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <string>

namespace {

// The lines a channel takes from a file are those that splitting the whole text gives.
TEST(TextFileLines, AreTheLinesThatSplittingTheTextGives)
{
    const std::string longLine(70000, 'b');
    const std::string texts[] = {
        "",
        "\n",
        "\r\n",
        "\r",
        "a",
        "a\r\n",
        "a\nb",
        "\n\n\r\n\r\r",         // empty lines count
        "a\r\rb\n\nc\r\n\r\nd", // CR, LF and CR LF mixed
        "a\n\rb",               // LF CR is two line ends
        "a\r\n\nb\r",
        "x" + longLine + "\ry" + longLine + "\r\nz", // lines longer than one scan window
        longLine,
        std::string("n\0ul\r\0", 6), // a zero byte is a byte of its line
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(LinesOf(TTextFileLines(text)), SplitTextLines(text));
    }
}

TEST(TextFileLines, HoldsLinesCountsEmptyLinesAndLastLineWithoutEnd)
{
    EXPECT_TRUE(TTextFileLines("1\n2\n3\n\n\n\n7\n8\n\n10").HoldsLines(10));
    EXPECT_FALSE(TTextFileLines("1\n2\n3\n\n\n\n7\n8\n\n").HoldsLines(10)) << "no line after the last end";
    EXPECT_FALSE(TTextFileLines("").HoldsLines(1));
}

// A search for LF alone would run to the end of such a file at every line: minutes for a few megabytes.
TEST(TextFileLines, LinesEndedByCrAloneAreFoundWithoutSearchingTheRestOfTheFile)
{
    std::string text;
    for (int i = 0; i < 400000; ++i) {
        text += "record " + std::to_string(i) + " ends\r";
    }
    const TTextFileLines file(text);
    QElapsedTimer elapsed;
    elapsed.start();
    const std::vector<std::string> lines = LinesOf(file);
    EXPECT_LT(elapsed.elapsed(), 2000);
    ASSERT_EQ(lines.size(), 400000u);
    EXPECT_EQ(lines.back(), "record 399999 ends");
}

} // namespace
