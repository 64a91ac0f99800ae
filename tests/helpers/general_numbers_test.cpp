/*
 * Checks the helpers that turn numbers into text and back: lenient integer parsing, thousands
 * grouping with the scoped locale separator, and zero padding. The grouping tests install settings
 * whose separator is a comma or a dot for the length of the test.
 */
#include "helpers/general.h"
#include "scoped_format_settings.h"

#include <gtest/gtest.h>

TEST(GeneralNumbers, TextToIntReadsWhatItCanAndNeverFails)
{
    const struct
    {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"0x1F", 31},
        {"0X1f", 31},
        {"$1f", 31},
        {"X1F", 31},
        {"x1F", 31},
        {"+7", 7},
        {" 42", 42},
        {"   -42", -42},
        {"-0x10", -16},
        {"$FFFFFFFF", -1},
        {"$000000001", 1},          // leading zeros are not significant
        {"$123456789", 0x12345678}, // a ninth significant digit does not fit
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", 214748364}, // stops at the digit that would overflow
        {"007", 7},                // a 0 before a digit starts a decimal number
        {"12x", 12},
        {"-12x", 12},
        {"12 ", 12},
        {"x1g", 1},
        {"- 5", 0},
        {"+ 5", 0},
        {"$", 0},
        {"0x", 0},
        {"-", 0},
        {"", 0},
        {"   ", 0},
        {"abc", 0},
        {"\t5", 0}, // only code 32 counts as a blank
    };
    // TextToInt skips only leading spaces and takes an optional sign placed directly before the
    // number. It reads hex after 0x, $ or x, and stops at the first character that is not a digit.
    // For example, "2147483648" gives 214748364, because appending the final 8 would leave the
    // int32 range.
    for (const auto& c : cases) {
        EXPECT_EQ(TextToInt(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(GeneralNumbers, InsertThousandsGroupsFromTheRightKeepingTheSign)
{
    const ScopedFormatSettings commas;
    const struct
    {
        const char* digits;
        const char* expected;
    } cases[] = {
        {"1234567", "1,234,567"}, {"1000", "1,000"},          {"999", "999"}, {"-1234", "-1,234"},
        {"-123456", "-123,456"},  {"-123", "-123"},           {"-", "-"},     {"", ""},
        {"123456", "123,456"},    {"-1000000", "-1,000,000"},
    };
    // Digits are grouped in threes counted from the right end, so "-123456" becomes "-123,456"
    // with no separator after the minus.
    for (const auto& c : cases) {
        EXPECT_EQ(InsertThousands(c.digits), c.expected) << c.digits;
    }
    EXPECT_EQ(IntToGroupedStr(-1234567), "-1,234,567");
    // The minimum int32 has no positive counterpart, and its digits still come out whole and
    // grouped.
    EXPECT_EQ(IntToGroupedStr(std::numeric_limits<std::int32_t>::min()), "-2,147,483,648");
}

TEST(GeneralNumbers, InsertThousandsUsesTheLocaleSeparator)
{
    TFormatSettings german;
    german.ThousandSeparator = '.';
    const ScopedFormatSettings dots(german);
    EXPECT_EQ(IntToGroupedStr(1234567), "1.234.567");
}

TEST(GeneralNumbers, IntToZeroPaddedCutsThenPads)
{
    // The number is cut to its first width digits before any padding. So 1234567 at width 3 keeps
    // "123", and width 0 leaves nothing.
    EXPECT_EQ(IntToZeroPadded(42, 5), "00042");
    EXPECT_EQ(IntToZeroPadded(1234567, 3), "123");
    EXPECT_EQ(IntToZeroPadded(2147483647, 10), "2147483647");
    EXPECT_EQ(IntToZeroPadded(5, 0), "");
}
