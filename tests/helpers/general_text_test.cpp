/*
 * Checks the small text helpers: substring cuts with 1-based positions, single-character
 * operations, padding, boolean names, IPv6 bracketing for host-and-port texts, and FreeAndClear.
 */
#include "helpers/general.h"

#include <gtest/gtest.h>

TEST(GeneralText, CopyRoutinesCutPositionsAndCounts)
{
    const std::string abc = "abc";
    // Positions are 1-based and inclusive, so 2 to 4 of "abcdef" is "bcd". An end past the text is
    // clipped, and a start past it gives nothing.
    EXPECT_EQ(CopyFromTo("abcdef", 2, 4), "bcd");
    EXPECT_EQ(CopyFromTo(abc, 2, 2), "b");
    EXPECT_EQ(CopyFromTo(abc, 3, 2), "");
    EXPECT_EQ(CopyFromTo(abc, 2, 99), "bc");
    EXPECT_EQ(CopyFromTo(abc, 4, 5), "");
    EXPECT_EQ(CopyFromTo(abc, 0, 1), "ab"); // the count is To - From + 1, the start moves to 1
    EXPECT_EQ(CopyToEnd(abc, 2), "bc");
    // A start below 1 reads from the first character.
    EXPECT_EQ(CopyToEnd(abc, -5), "abc");
    EXPECT_EQ(CopyToEnd(abc, 4), "");
    EXPECT_EQ(LeftChars(abc, 2), "ab");
    EXPECT_EQ(LeftChars(abc, 0), "");
    EXPECT_EQ(LeftChars(abc, 9), "abc");
    EXPECT_EQ(RightChars(abc, 2), "bc");
    EXPECT_EQ(RightChars(abc, 5), "abc");
    // A negative count gives nothing rather than the whole text.
    EXPECT_EQ(RightChars(abc, -1), "");
}

TEST(GeneralText, SingleCharacterRoutines)
{
    EXPECT_EQ(LastCharOf("abc"), 'c');
    EXPECT_EQ(LastCharOf(""), '\0');
    std::string text = "ab";
    DropLastChar(text);
    EXPECT_EQ(text, "a");
    text.clear();
    DropLastChar(text);
    EXPECT_EQ(text, "");
    // CharPosition is 1-based and gives the first match, or 0 when the character is absent or the
    // text is empty.
    EXPECT_EQ(CharPosition('b', "abcb"), 2);
    EXPECT_EQ(CharPosition('z', "abc"), 0);
    EXPECT_EQ(CharPosition('a', ""), 0);
    EXPECT_EQ(RepeatChar('x', 3), "xxx");
    EXPECT_EQ(RepeatChar('x', -2), "");
    EXPECT_EQ(PadLeftTo("7", '0', 3), "007");
    // Text already longer than the width comes back uncut.
    EXPECT_EQ(PadLeftTo("1234", '0', 3), "1234");
    EXPECT_EQ(BoolText(true), "True");
    EXPECT_EQ(BoolText(false), "False");
}

TEST(GeneralText, BracketsOnlyBareIpv6Addresses)
{
    const struct
    {
        const char* address;
        const char* expected;
    } cases[] = {
        {"fe80::1%12", "[fe80::1%12]"},
        {"::1", "[::1]"},
        {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},
        {"[::1]", "[::1]"},
        {"10.0.0.1", "10.0.0.1"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BracketIpv6(c.address), c.expected) << c.address;
    }
    EXPECT_EQ(HostPortText("::1", "514"), "[::1]:514");
    EXPECT_EQ(HostPortText("10.0.0.1", "80"), "10.0.0.1:80");
}

TEST(GeneralText, FreeAndClearEmptiesTheVariableBeforeTheObjectGoes)
{
    struct Probe
    {
        Probe** holder = nullptr;
        bool* sawEmptyHolder = nullptr;
        // The destructor records whether the caller's pointer was already null when the object was
        // deleted, which shows the order in which FreeAndClear acts.
        ~Probe() { *sawEmptyHolder = *holder == nullptr; }
    };
    bool sawEmptyHolder = false;
    Probe* probe = new Probe;
    probe->holder = &probe;
    probe->sawEmptyHolder = &sawEmptyHolder;
    FreeAndClear(probe);
    EXPECT_EQ(probe, nullptr);
    EXPECT_TRUE(sawEmptyHolder);
    // A second call on the cleared pointer must not delete again.
    FreeAndClear(probe); // nothing held, nothing happens
}
