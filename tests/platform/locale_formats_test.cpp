/*
 * Tests TranslateLocalePatterns, which turns strftime date and time formats into the program's
 * short and long patterns and separators. It also tests ReadLocaleFormats, which fills a
 * TFormatSettings from a named locale. LoadLocaleFormats reads the environment's locale into the
 * record shared through FormatSettings and SetFormatSettings.
 */
#include "platform/locale_formats.h"
#include "platform/locale_patterns.h"

#include <cstdlib>
#include <gtest/gtest.h>

TEST(LocalePatterns, StrftimePatternsTranslate)
{
    const struct
    {
        const char* dateFormat;
        const char* timeFormat;
        char dateSeparator;
        char timeSeparator;
        const char* shortDate;
        const char* longDate;
        const char* shortTime;
        const char* longTime;
    } cases[] = {
        {"%m/%d/%y", "%H:%M:%S", '/', ':', "mm/dd/yy", "dddd, mmmm d, yyyy", "hh:nn", "hh:nn:ss"},
        {"%d.%m.%Y", "%T", '.', ':', "dd/mm/yyyy", "dddd, d mmmm yyyy", "hh:nn", "hh:nn:ss"},
        {"%Y-%m-%d", "%H.%M.%S", '-', '.', "yyyy/mm/dd", "dddd, d mmmm yyyy", "hh:nn", "hh:nn:ss"},
        {"%D", "%r", '/', ':', "mm/dd/yy", "dddd, mmmm d, yyyy", "hh:nn ampm", "hh:nn:ss ampm"},
        {"%e %B %Y", "%Hh%M", '/', ':', "d mmmm yyyy", "dddd, d mmmm yyyy", "hh\"h\"nn", "hh\"h\"nn"},
        {"%Od/%Om/%EY", "%Z %H:%M:%S %Z", '/', ':', "dd/mm/yyyy", "dddd, d mmmm yyyy", "hh:nn", "hh:nn:ss"},
        {"%d-%m-%Y %a", "%H:%M", '-', ':', "dd/mm/yyyy ddd", "dddd, d mmmm yyyy", "hh:nn", "hh:nn"},
    };
    // Worked case: "%d.%m.%Y" gives DateSeparator '.' yet ShortDateFormat "dd/mm/yyyy", so "/" in
    // a pattern stands for the separator. The short time drops the seconds of the long one.
    // Literal text such as the "h" in "%Hh%M" is quoted, and "%Z" and "%a" give "ddd" or nothing
    // as the cases show.
    for (const auto& c : cases) {
        // The third argument is the 12-hour format; the "%r" case expects "ampm" from its "%p".
        const TLocalePatterns patterns = TranslateLocalePatterns(c.dateFormat, c.timeFormat, "%I:%M:%S %p");
        EXPECT_EQ(patterns.DateSeparator, c.dateSeparator) << c.dateFormat;
        EXPECT_EQ(patterns.TimeSeparator, c.timeSeparator) << c.timeFormat;
        EXPECT_EQ(patterns.ShortDateFormat, c.shortDate) << c.dateFormat;
        EXPECT_EQ(patterns.LongDateFormat, c.longDate) << c.dateFormat;
        EXPECT_EQ(patterns.ShortTimeFormat, c.shortTime) << c.timeFormat;
        EXPECT_EQ(patterns.LongTimeFormat, c.longTime) << c.timeFormat;
    }
}

TEST(LocalePatterns, FormatsThatNameThemselvesEnd)
{
    // "%x", "%X" and "%r" name the locale's own formats rather than fields, and the expected
    // result is empty patterns.
    const TLocalePatterns patterns = TranslateLocalePatterns("%x", "%X", "%r");
    EXPECT_EQ(patterns.ShortDateFormat, "");
    EXPECT_EQ(patterns.LongTimeFormat, "");
}

TEST(LocaleFormats, ThePosixLocale)
{
    const TFormatSettings posix = ReadLocaleFormats("C");
    // The expected comma shows that a locale without a grouping character still gets ',' as
    // ThousandSeparator.
    EXPECT_EQ(posix.ThousandSeparator, ','); // the locale has none; counts still get grouped
    EXPECT_EQ(posix.DecimalSeparator, '.');
    EXPECT_EQ(posix.DateSeparator, '/');
    EXPECT_EQ(posix.TimeSeparator, ':');
    EXPECT_EQ(posix.ShortDateFormat, "mm/dd/yy");
    EXPECT_EQ(posix.LongTimeFormat, "hh:nn:ss");
    EXPECT_EQ(posix.ShortTimeFormat, "hh:nn");
    EXPECT_EQ(posix.TimeAMString, "AM");
    EXPECT_EQ(posix.TimePMString, "PM");
    EXPECT_EQ(posix.ShortMonthNames[6], "Jul");
    EXPECT_EQ(posix.LongMonthNames[11], "December");
    EXPECT_EQ(posix.ShortDayNames[0], "Sun");
    EXPECT_EQ(posix.LongDayNames[6], "Saturday");
}

TEST(LocaleFormats, AnUnknownLocaleGivesTheDefaults)
{
    // An unknown locale name must yield a record equal to a default-constructed TFormatSettings.
    EXPECT_EQ(ReadLocaleFormats("xx_NOWHERE.UTF-8"), TFormatSettings());
}

TEST(LocaleFormats, LoadReadsTheEnvironmentsLocaleIntoTheSharedRecord)
{
    // The shared record is saved and restored around the test. A marked separator is set first, so
    // the comparison proves LoadLocaleFormats replaced it; LC_ALL overrides the other locale
    // variables.
    const TFormatSettings saved = FormatSettings();
    TFormatSettings marked;
    marked.ThousandSeparator = '#';
    SetFormatSettings(marked);
    setenv("LC_ALL", "C", 1);
    LoadLocaleFormats();
    EXPECT_EQ(FormatSettings(), ReadLocaleFormats("C"));
    unsetenv("LC_ALL");
    SetFormatSettings(saved);
}
