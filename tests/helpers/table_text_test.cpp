/*
 * Checks the table-text helpers: SplitText cuts a text at a separator, EncodeTableText and
 * DecodeTableText swap the four control bytes CR, LF, tab and 0x1E for four high bytes and back,
 * and WriteTableText and ReadTableText store rows and read them back for a given column count. A
 * row in the plain layout is each cell followed by a tab, then LAST, a tab and 0x1E; the stored
 * form is that layout after encoding.
 */
#include "helpers/table_text.h"

#include <gtest/gtest.h>

TEST(TableText, SplitTextGivesOneMoreElementThanSeparators)
{
    const struct
    {
        std::string text;
        std::string separator;
        StringArray expected;
    } cases[] = {
        {"a\tb\t", "\t", {"a", "b", ""}},
        {"a\t\tb", "\t", {"a", "", "b"}},
        {"\t", "\t", {"", ""}},
        {"whole", "\t", {"whole"}},
        {"http://a|http://b", "|", {"http://a", "http://b"}},
        {"", "\t", {}},
        {"a\tb", "", {}},
    };
    for (const auto& c : cases) {
        // Filled in advance, so each case also shows that SplitText replaces the array's contents
        // instead of adding to them.
        StringArray items = {"left over"};
        SplitText(c.text, c.separator, items);
        EXPECT_EQ(items, c.expected) << c.text;
    }
}

TEST(TableText, EncodeSwapsTheFourControlBytesAndDecodeRestoresThem)
{
    std::string text = "a\r\nb\tc\x1e";
    EncodeTableText(text);
    EXPECT_EQ(text, "a\x8b\x9b"
                    "b\xab"
                    "c\xbb");
    DecodeTableText(text);
    EXPECT_EQ(text, "a\r\nb\tc\x1e");

    std::string everyOtherByte;
    // Leaves out exactly the four bytes that encoding produces, so the only control bytes in the
    // text are ones that encoding must replace, and decoding must give back the input unchanged.
    for (int byte = 0; byte < 256; ++byte) {
        if (byte != 139 && byte != 155 && byte != 171 && byte != 187) {
            everyOtherByte += char(byte);
        }
    }
    std::string roundTrip = everyOtherByte;
    EncodeTableText(roundTrip);
    EXPECT_EQ(roundTrip.find_first_of("\r\n\t\x1e"), std::string::npos);
    DecodeTableText(roundTrip);
    EXPECT_EQ(roundTrip, everyOtherByte);

    std::string plainDefault = "Simple\tLAST\t\x1e";
    // Swapping two bytes the text does not contain changes nothing, and decoding a text without
    // substitute bytes leaves it as it was.
    SwapChar(plainDefault, 'x', 'y');
    DecodeTableText(plainDefault);
    EXPECT_EQ(plainDefault, "Simple\tLAST\t\x1e");
}

TEST(TableText, RowsRoundTripWithCrLfInACell)
{
    const std::vector<StringArray> rows = {
        {"Syslog", "1", "line one\r\nline two", "False"},
        {"", "0", "", ""},
    };
    const std::string stored = WriteTableText(rows);
    // The separators disappear from the stored text along with the CR LF inside the cell, so the
    // whole stored text has been encoded, not only the cell contents.
    EXPECT_EQ(stored.find_first_of("\r\n\t\x1e"), std::string::npos);
    EXPECT_NE(stored.find("line one\x8b\x9bline two"), std::string::npos);
    EXPECT_EQ(ReadTableText(stored, 4), rows);
    EXPECT_EQ(WriteTableText({}), "");
    EXPECT_TRUE(ReadTableText("", 4).empty());
}

TEST(TableText, ReadSkipsRowsWithoutTheMarkerAfterTheLastCell)
{
    // Given in the plain layout; ReadTableText keeps a row only when the cell in position 4 is
    // LAST.
    const std::string plain = "a\tb\tc\td\tLAST\t\x1e"        // taken
                              "a\tb\tc\td\t\x1e"              // marker missing
                              "a\tb\tc\tLAST\t\x1e"           // one cell short
                              "\x1e"                          // empty row
                              "e\tf\tg\th\tLAST\tmore\t\x1e"; // taken; what follows the marker is ignored
    const std::vector<StringArray> expected = {{"a", "b", "c", "d"}, {"e", "f", "g", "h"}};
    EXPECT_EQ(ReadTableText(plain, 4), expected); // a plain text passes decoding unchanged
}
