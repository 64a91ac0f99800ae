#include "engine/lines/date_text_cache.h"
#include "engine/lines/line_builder.h"
#include "lines_fake_host.h"

using lines::CachedDateText;

// A kept text must never outlive what it was made from: the time to the millisecond, the pattern and
// the locale record.
TEST_F(LinesTest, CachedDateTextFollowsTheTimeThePatternAndTheLocale)
{
    const std::vector<std::string> patterns = {"hh:nn:ss.zzz", "tt", "mmm dd hh:nn:ss", "dd-mmm-yyyy hh:nn",
                                               "yyyy-mm-dd\"T\"hh:nn:ss", "c"};
    const TDateTime second = EncodeDateTime(2024, 7, 5, 9, 3, 7, 45);
    const std::vector<TDateTime> times = {second, second, EncodeDateTime(2024, 7, 5, 9, 3, 7, 46),
                                          EncodeDateTime(2024, 7, 5, 9, 3, 8, 46), second};
    for (const TDateTime time : times) {
        // More patterns than the cache keeps, in turn, so that kept texts are also replaced.
        for (const std::string& pattern : patterns) {
            EXPECT_EQ(CachedDateText(pattern, time), FormatDateTime(pattern, time)) << pattern;
        }
    }

    TFormatSettings settings;
    settings.LongTimeFormat = "hh.nn.ss";
    EXPECT_EQ(CachedDateText("tt", second), "09:03:07");
    SetFormatSettings(settings);
    EXPECT_EQ(CachedDateText("tt", second), "09.03.07");
}

TEST_F(LinesTest, MaskedLinesCarryTheirOwnMillisecond)
{
    host.Chan().DataFormat = dfMaskedText;
    host.Cli().LineTemplate = "ss.zzz\r\n";
    lines::BuildLine(host, 1, 1);
    EXPECT_EQ(host.Cli().LastLine, "07.045\r\n");
    host.now = EncodeDateTime(2024, 7, 5, 9, 3, 7, 46);
    lines::BuildLine(host, 1, 1);
    EXPECT_EQ(host.Cli().LastLine, "07.046\r\n");
}
