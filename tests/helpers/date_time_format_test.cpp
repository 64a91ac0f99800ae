/*
 * Pins FormatDateTime's specifiers against two fixed moments, then checks EncodeDate,
 * EncodeDateTime and DecodeDateTime against the calendar and Now against Qt's local clock. A
 * TDateTime counts days from 30 December 1899, and its fraction is the time of day. ExpectFormats
 * runs each format on one value and names the format that failed.
 */
#include "helpers/date_time_format.h"

#include <QDateTime>
#include <cmath>
#include <gtest/gtest.h>

namespace {

struct FormatCase
{
    const char* format;
    const char* expected;
};

void ExpectFormats(TDateTime value, const TFormatSettings& settings, std::initializer_list<FormatCase> cases)
{
    for (const FormatCase& c : cases) {
        EXPECT_EQ(FormatDateTime(c.format, value, settings), c.expected) << "format " << c.format;
    }
}

// 45 ms shows the difference between "z" and the zero-padded "zzz": 45 against 045.
const TDateTime kFridayMorning = EncodeDateTime(2024, 7, 5, 9, 3, 7, 45);
const TDateTime kWednesdayAfternoon = EncodeDateTime(2024, 12, 25, 15, 4, 5, 6);

} // namespace

TEST(DateTimeFormat, DateSpecifiers)
{
    ExpectFormats(kFridayMorning, TFormatSettings(),
                  {
                      {"d", "5"},
                      {"dd", "05"},
                      {"ddd", "Fri"},
                      {"dddd", "Friday"},
                      {"ddddd", "07/05/2024"},
                      {"dddddd", "Friday, July 5, 2024"},
                      {"m", "7"},
                      {"mm", "07"},
                      {"mmm", "Jul"},
                      {"mmmm", "July"},
                      {"yy", "24"},
                      {"yyyy", "2024"},
                      {"aaa", "Fri"},
                      {"aaaa", "Friday"},
                      {"DD-MMM-YYYY", "05-Jul-2024"},
                      {"dd-mmm-yyyy", "05-Jul-2024"},
                  });
}

TEST(DateTimeFormat, TimeSpecifiers)
{
    ExpectFormats(kFridayMorning, TFormatSettings(),
                  {
                      {"h", "9"},
                      {"hh", "09"},
                      {"n", "3"},
                      {"nn", "03"},
                      {"s", "7"},
                      {"ss", "07"},
                      {"z", "45"},
                      {"zzz", "045"},
                      {"t", "09:03"},
                      {"tt", "09:03:07"},
                      {"HH:NN:SS", "09:03:07"},
                      {"c", "07/05/2024 09:03:07"},
                  });
    // A value with no fraction prints only its date under "c", where kFridayMorning also gave
    // 09:03:07.
    ExpectFormats(EncodeDate(2024, 1, 2), TFormatSettings(), {{"c", "01/02/2024"}});
}

TEST(DateTimeFormat, MonthAfterAnHourIsTheMinute)
{
    // "m" and "mm" mean minutes when an hour came just before, with only quoted text between them.
    // Three or more letters, or another specifier between them, keep the month.
    ExpectFormats(kFridayMorning, TFormatSettings(),
                  {
                      {"hh:mm", "09:03"},
                      {"h:m", "9:3"},
                      {"hh\"h\"mm", "09h03"}, // quoted text between does not count
                      {"hh:mmm", "09:Jul"},   // names stay month names
                      {"hh:mmmm", "09:July"},
                      {"hh:nn mm", "09:03 07"}, // another specifier came between
                      {"mm hh", "07 09"},
                      {"hh:mm:ss", "09:03:07"},
                      {"hh dd mm", "09 05 07"},
                  });
}

TEST(DateTimeFormat, TwelveHourClockWhenAnAmPmSpecifierFollows)
{
    // An am/pm marker after the hour turns that hour into twelve-hour time. Written markers keep
    // their case, while "ampm" in either case gives uppercase AM or PM.
    ExpectFormats(kWednesdayAfternoon, TFormatSettings(),
                  {
                      {"hh", "15"},
                      {"h:nn am/pm", "3:04 pm"},
                      {"hh:nn AM/PM", "03:04 PM"},
                      {"h a/p", "3 p"},
                      {"h A/P", "3 P"},
                      {"h Am/Pm", "3 Pm"},
                      {"h ampm", "3 PM"},
                      {"am/pm hh", "pm 15"}, // the marker must follow the hour
                      {"hh \"am/pm\"", "15 am/pm"},
                  });
    ExpectFormats(kFridayMorning, TFormatSettings(), {{"h am/pm", "9 am"}, {"h AMPM", "9 AM"}});
    // Both midnight and noon read as 12: 00:15 gives 12:15 am and 12:30 gives 12:30 p.
    ExpectFormats(EncodeTime(0, 15, 0, 0), TFormatSettings(), {{"h:nn am/pm", "12:15 am"}});
    ExpectFormats(EncodeTime(12, 30, 0, 0), TFormatSettings(), {{"h:nn a/p", "12:30 p"}});
}

TEST(DateTimeFormat, QuotedTextLiteralsAndSeparators)
{
    // In a format, '/' takes DateSeparator and ':' takes TimeSeparator, while '-' and quoted text
    // stay as written. "ddddd" expands ShortDateFormat with the same separator. An unclosed quote
    // runs to the end, and letters that are no specifier pass through unchanged.
    TFormatSettings dotted;
    dotted.DateSeparator = '.';
    dotted.TimeSeparator = '.';
    dotted.ShortDateFormat = "dd/mm/yyyy";
    ExpectFormats(kFridayMorning, dotted,
                  {
                      {"dd/mm/yyyy hh:nn", "05.07.2024 09.03"},
                      {"ddddd", "05.07.2024"},
                      {"yyyy-mm-dd\"T\"hh:nn:ss", "2024-07-05T09.03.07"},
                      {"\"dd/mm\" dd", "dd/mm 05"},
                      {"'hh' hh", "hh 09"},
                      {"\"open", "open"},
                      {"\"\"", ""},
                      {"a b q x #", "a b q x #"},
                      {"", ""},
                  });
}

TEST(DateTimeFormat, LocaleFormatsThatNameEachOtherEnd)
{
    TFormatSettings looping;
    // ShortDateFormat contains "c", which expands ShortDateFormat again, so an expansion with no
    // limit would never end.
    looping.ShortDateFormat = "ddddd c";
    looping.LongTimeFormat = "tt";
    looping.ShortTimeFormat = "t";
    // Nothing to assert about the text beyond its ending: the call must return.
    EXPECT_FALSE(FormatDateTime("c t", kFridayMorning, looping).empty());
}

TEST(DateTimeFormat, EncodeAndDecodeAgreeWithTheCalendar)
{
    // Day 0 is 30 December 1899 and 1 January 1900 is day 2. 1 March 1900 is 2 + 31 + 28 = 61.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(1900, 3, 1), 61.0); // 1900 was no leap year
    EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
    EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);

    const TDateTimeFields leap = DecodeDateTime(EncodeDateTime(2000, 2, 29, 23, 59, 59, 999));
    EXPECT_EQ(leap.Year, 2000);
    EXPECT_EQ(leap.Month, 2);
    EXPECT_EQ(leap.Day, 29);
    EXPECT_EQ(leap.Hour, 23);
    EXPECT_EQ(leap.Minute, 59);
    EXPECT_EQ(leap.Second, 59);
    EXPECT_EQ(leap.Msec, 999);
    // DayOfWeek counts Sunday as 1, so Tuesday is 3 and Saturday is 7.
    EXPECT_EQ(leap.DayOfWeek, 3); // Tuesday

    EXPECT_EQ(DecodeDateTime(0).DayOfWeek, 7); // 30 December 1899, a Saturday

    // Before the base day the fraction still counts forward from midnight.
    const TDateTimeFields before = DecodeDateTime(-1.25);
    // -1.25 takes day -1, 29 December 1899, and reads its 0.25 as 06:00, not as 18:00 the way -2 +
    // 0.75 would. That day is a Friday, 6.
    EXPECT_EQ(before.Day, 29);
    EXPECT_EQ(before.Hour, 6);
    EXPECT_EQ(before.DayOfWeek, 6);

    // A time that rounds to the next midnight moves to the next day.
    const TDateTimeFields rounded = DecodeDateTime(EncodeDate(2024, 2, 28) + 0.9999999999);
    // 0.9999999999 of a day is about 0.009 ms short of midnight, so rounding to whole milliseconds
    // reaches 24:00. Because 2024 is a leap year, that gives 29 February 00:00.
    EXPECT_EQ(rounded.Month, 2);
    EXPECT_EQ(rounded.Day, 29);
    EXPECT_EQ(rounded.Hour, 0);

    // NaN is expected to decode in 1899 and a huge value in 9999, the two ends of the encodable
    // range.
    EXPECT_EQ(DecodeDateTime(std::nan("")).Year, 1899);
    EXPECT_EQ(DecodeDateTime(1e300).Year, 9999);
}

TEST(DateTimeFormat, NowIsTheLocalTime)
{
    const QDateTime local = QDateTime::currentDateTime();
    const QDate date = local.date();
    const QTime time = local.time();
    const TDateTime expected =
        EncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
    // Now may differ by five seconds, 5/86400 of a day, to allow for the gap between the readings
    // and for the milliseconds left out of expected.
    EXPECT_NEAR(Now(), expected, 5.0 / 86400);
}
