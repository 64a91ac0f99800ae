/*
 * Checks the duration and date-time texts under format settings that ScopedFormatSettings holds
 * for one test. The default-constructed settings give colons and the month abbreviations these
 * tests expect.
 */
#include "helpers/general.h"
#include "scoped_format_settings.h"

#include <gtest/gtest.h>

TEST(GeneralDates, DurationTextShowsTotalHoursMinutesAndSeconds)
{
    const ScopedFormatSettings colons;
    // One second as a fraction of a day, because durations are passed in days.
    const double second = 1.0 / 86400;
    const struct
    {
        double days;
        const char* expected;
    } cases[] = {
        {0, "0:00"},
        {7 * second, "0:07"},
        {(5 * 60 + 3) * second, "5:03"},
        {(12 * 60 + 34) * second, "12:34"},
        {(3600 + 2 * 60 + 3) * second, "1:02:03"},
        {(26 * 3600 + 5 * 60 + 3) * second, "26:05:03"},
        {(240 * 3600) * second, "240:00:00"},
        // A run timed by two clock readings: the difference lies a hair below 1/24 of a day.
        {EncodeDateTime(2024, 7, 5, 12, 0, 0) - EncodeDateTime(2024, 7, 5, 11, 0, 0), "1:00:00"},
        {EncodeDateTime(2024, 7, 5, 4, 0, 0) - EncodeDateTime(2024, 7, 5, 2, 0, 0), "2:00:00"},
    };
    // Hours are not folded into days, so 26 hours show as 26:05:03. Under an hour only minutes and
    // seconds appear, with the minutes unpadded.
    for (const auto& c : cases) {
        EXPECT_EQ(DurationText(c.days), c.expected) << c.days;
    }
}

TEST(GeneralDates, DurationTextUsesTheLocaleTimeSeparator)
{
    TFormatSettings dots;
    dots.TimeSeparator = '.';
    // The dotted settings are in force only while scoped lives.
    const ScopedFormatSettings scoped(dots);
    EXPECT_EQ(DurationText(EncodeTime(1, 2, 3, 0)), "1.02.03");
    EXPECT_EQ(DurationText(EncodeTime(0, 5, 3, 0)), "5.03");
}

TEST(GeneralDates, ShortAndLongDateTimeTexts)
{
    const ScopedFormatSettings english;
    const TDateTime when = EncodeDateTime(2024, 7, 5, 9, 3, 7);
    EXPECT_EQ(DateTimeShortText(when), "05-Jul-2024 09:03");
    EXPECT_EQ(DateTimeLongText(when), "05-Jul-2024 09:03:07");
}
