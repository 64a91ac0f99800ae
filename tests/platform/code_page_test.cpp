/*
 * Checks that AnsiToQString and QStringToAnsi convert between single-byte text and QString so
 * every byte value 0 to 255 comes back unchanged. It also checks that a character with no byte of
 * its own becomes exactly one "?".
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

TEST(CodePage, EveryByteSurvivesTheRoundTrip)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte) {
        all += char(byte);
    }
    EXPECT_EQ(QStringToAnsi(AnsiToQString(all)), all);
}

TEST(CodePage, MapsTheWindowsSpecificBytes)
{
    EXPECT_EQ(AnsiToQString("\x80"), QString(QChar(0x20AC)));
    EXPECT_EQ(AnsiToQString("\x8b\x9b\xab\xbb"), QString::fromUtf16(u"\u2039\u203A\u00AB\u00BB"));
    EXPECT_EQ(QStringToAnsi(QString::fromUtf16(u"\u20AC\u00E9")), "\x80\xe9");
}

TEST(CodePage, CharactersOutsideTheCodePageBecomeOneQuestionMark)
{
    EXPECT_EQ(QStringToAnsi(QString::fromUtf16(u"a\u4E2Db\U0001F600c")), "a?b?c");
}
