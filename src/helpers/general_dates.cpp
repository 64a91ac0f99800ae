#include "helpers/general.h"

#include <cmath>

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
    double wholeDays = 0;
    const double fraction = std::modf(days, &wholeDays);
    // Minutes, separator and seconds of "hh:mm:ss".
    const std::string minutesSeconds = CopyFromTo(FormatDateTime("hh:mm:ss", fraction), 4, 8);
    const long long hours = static_cast<long long>(days * 24);
    if (hours != 0) {
        return std::to_string(hours) + FormatSettings().TimeSeparator + minutesSeconds;
    }
    return LeftChars(minutesSeconds, 1) == "0" ? CopyToEnd(minutesSeconds, 2) : minutesSeconds;
}
