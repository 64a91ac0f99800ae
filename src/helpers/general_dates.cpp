#include "helpers/general.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr long long kMsecsPerHour = 3600000;
constexpr long long kMsecsPerDay = 24 * kMsecsPerHour;

} // namespace

std::string DateTimeShortText(TDateTime dt)
{
    return FormatDateTime("dd-mmm-yyyy hh:nn", dt);
}

std::string DateTimeLongText(TDateTime dt)
{
    return FormatDateTime("dd-mmm-yyyy hh:nn:ss", dt);
}

std::string DurationText(double days)
{
    // Hours come from the same whole milliseconds as minutes and seconds: the difference of two clock
    // readings an exact hour apart often lies a hair below 1/24 and would lose that hour.
    const long long msecs = std::llround(days * double(kMsecsPerDay));
    const double timeOfDay = double(std::llabs(msecs) % kMsecsPerDay) / double(kMsecsPerDay);
    // Minutes, separator and seconds of "hh:mm:ss".
    const std::string minutesSeconds = CopyFromTo(FormatDateTime("hh:mm:ss", timeOfDay), 4, 8);
    const long long hours = msecs / kMsecsPerHour;
    if (hours != 0) {
        return std::to_string(hours) + FormatSettings().TimeSeparator + minutesSeconds;
    }
    return LeftChars(minutesSeconds, 1) == "0" ? CopyToEnd(minutesSeconds, 2) : minutesSeconds;
}
