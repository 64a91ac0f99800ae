/*
 * Converts between TDateTime day counts and calendar fields, and writes those fields through a
 * case-insensitive pattern language. Encoding turns a civil date into days since 1970 and then
 * shifts by kUnixEpochDay. Decoding clamps the day to years 1 to 9999, splits off the milliseconds
 * and derives the weekday. FormatDateTime decodes once, then a DateTimeWriter walks the pattern
 * left to right and appends to one string. For ddddd, dddddd, t, tt and c it recurses into the
 * locale's formats, at most two levels below the top pattern.
 */
#include "helpers/date_time_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

namespace {

constexpr long long kMsecsPerDay = 86400000;
// Day numbers of 1 January 1970 and of the first and last day the fields can show.
constexpr long long kUnixEpochDay = 25569;
constexpr long long kFirstDay = -693593; // 1 January 0001
constexpr long long kLastDay = 2958465;  // 31 December 9999
// Locale formats may name each other ("c" names "ddddd"); this bounds the nesting.
constexpr int kMaxNesting = 2;

// Proleptic Gregorian calendar, days counted from 1 January 1970.
long long DaysFromCivil(long long year, int month, int day)
{
    // Counts years from March, so that the leap day falls at the end of the year; 1 January 1970
    // gives year 1969, era 4, dayOfYear 306, dayOfEra 135080, and 4*146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    // Subtracting 399 makes the division floor for negative years, so year -1 falls in era -1 and
    // not era 0.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(long long days, TDateTimeFields& fields)
{
    // Inverts DaysFromCivil: shifts the day count to a base of 1 March of year 0, then splits it
    // into 400-year eras and a March-based day of year.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    fields.Day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    fields.Month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // The March-based year holds the following January and February, so those two months move on
    // to the next calendar year.
    fields.Year = int(yearOfEra + era * 400 + (fields.Month <= 2 ? 1 : 0));
}

// Padding only widens the text and never cuts it: Padded(5, 2) is "05", while Padded(123, 1) stays
// "123".
std::string Padded(int value, size_t width)
{
    std::string text = std::to_string(value);
    return text.size() < width ? std::string(width - text.size(), '0') + text : text;
}

char Lower(char ch)
{
    return char(std::tolower(static_cast<unsigned char>(ch)));
}

// Only the format side is lowered, so word must be written in lower case; "AM/PM" in a format
// matches "am/pm".
bool MatchesAt(const std::string& format, size_t pos, const char* word)
{
    for (size_t i = 0; word[i] != '\0'; ++i) {
        if (pos + i >= format.size() || Lower(format[pos + i]) != word[i]) {
            return false;
        }
    }
    return true;
}

bool IsQuote(char ch)
{
    return ch == '"' || ch == '\'';
}

// Whether an am/pm, a/p or ampm specifier stands at or after pos, quoted text aside.
bool AmPmFollows(const std::string& format, size_t pos)
{
    while (pos < format.size()) {
        if (IsQuote(format[pos])) {
            const size_t close = format.find(format[pos], pos + 1);
            if (close == std::string::npos) {
                // An unterminated quote hides everything after it, so no am/pm specifier can
                // follow it.
                return false;
            }
            pos = close + 1;
        } else if (MatchesAt(format, pos, "am/pm") || MatchesAt(format, pos, "a/p") ||
                   MatchesAt(format, pos, "ampm")) {
            return true;
        } else {
            ++pos;
        }
    }
    return false;
}

// Holds references to the fields and settings, so both must outlive the writer; FormatDateTime
// keeps them on its own stack for the whole write.
class DateTimeWriter
{
public:
    DateTimeWriter(const TDateTimeFields& fields, const TFormatSettings& settings)
        : m_fields(fields), m_settings(settings)
    {
    }

    void Write(const std::string& format, int nesting);
    const std::string& Text() const { return m_text; }

private:
    size_t RunLength(const std::string& format, size_t pos, size_t longest) const;
    void WriteAmPm(const std::string& format, size_t& pos);
    void WriteNested(const std::string& format, int nesting);

    const TDateTimeFields& m_fields;
    const TFormatSettings& m_settings;
    std::string m_text;
};

// Measures a run of one letter, ignoring case, and stops at longest: "ddddddd" with longest 6
// gives 6, and the seventh d starts a new run that writes the day in one digit.
size_t DateTimeWriter::RunLength(const std::string& format, size_t pos, size_t longest) const
{
    const char letter = Lower(format[pos]);
    size_t length = 1;
    while (length < longest && pos + length < format.size() && Lower(format[pos + length]) == letter) {
        ++length;
    }
    return length;
}

void DateTimeWriter::WriteNested(const std::string& format, int nesting)
{
    if (nesting < kMaxNesting) {
        Write(format, nesting + 1);
    }
}

// "am/pm" and "a/p" keep the letters as written; "ampm" gives the locale's texts; "aaa" and "aaaa" are
// day names; any other "a" is copied.
void DateTimeWriter::WriteAmPm(const std::string& format, size_t& pos)
{
    const bool morning = m_fields.Hour < 12;
    if (MatchesAt(format, pos, "am/pm")) {
        // The text is taken as written in the format: at 15:00, "AM/pm" writes "pm", and at 09:00
        // it writes "AM".
        m_text += format.substr(morning ? pos : pos + 3, 2);
        pos += 5;
    } else if (MatchesAt(format, pos, "a/p")) {
        m_text += format[morning ? pos : pos + 2];
        pos += 3;
    } else if (MatchesAt(format, pos, "ampm")) {
        m_text += morning ? m_settings.TimeAMString : m_settings.TimePMString;
        pos += 4;
    } else if (MatchesAt(format, pos, "aaaa")) {
        // DayOfWeek runs from 1 to 7, so subtracting 1 indexes the seven names.
        m_text += m_settings.LongDayNames[size_t(m_fields.DayOfWeek - 1)];
        pos += 4;
    } else if (MatchesAt(format, pos, "aaa")) {
        m_text += m_settings.ShortDayNames[size_t(m_fields.DayOfWeek - 1)];
        pos += 3;
    } else {
        m_text += format[pos];
        pos += 1;
    }
}

void DateTimeWriter::Write(const std::string& format, int nesting)
{
    // "m" and "mm" mean the minute when the specifier before them was "h" or "hh".
    bool afterHour = false;
    // afterHour survives literal characters, quotes and separators, because those paths continue
    // before it is reset: in "hh:mm" and in "h mm" the mm both give the minute.
    size_t pos = 0;
    while (pos < format.size()) {
        const char ch = format[pos];
        size_t run = 1;
        bool hourSpecifier = false;
        switch (Lower(ch)) {
        case '"':
        case '\'': {
            const size_t close = format.find(ch, pos + 1);
            const size_t end = close == std::string::npos ? format.size() : close;
            m_text += format.substr(pos + 1, end - pos - 1);
            // An unterminated quote copies the rest of the format as text and ends the walk.
            pos = std::min(end + 1, format.size());
            continue;
        }
        case '/':
            m_text += m_settings.DateSeparator;
            ++pos;
            continue;
        case ':':
            m_text += m_settings.TimeSeparator;
            ++pos;
            continue;
        case 'd':
            run = RunLength(format, pos, 6);
            switch (run) {
            case 1:
            case 2:
                m_text += Padded(m_fields.Day, run);
                break;
            case 3:
                m_text += m_settings.ShortDayNames[size_t(m_fields.DayOfWeek - 1)];
                break;
            case 4:
                m_text += m_settings.LongDayNames[size_t(m_fields.DayOfWeek - 1)];
                break;
            case 5:
                WriteNested(m_settings.ShortDateFormat, nesting);
                break;
            default:
                WriteNested(m_settings.LongDateFormat, nesting);
                break;
            }
            break;
        case 'm':
            run = RunLength(format, pos, 4);
            if (run <= 2) {
                m_text += Padded(afterHour ? m_fields.Minute : m_fields.Month, run);
            } else {
                const auto& names = run == 3 ? m_settings.ShortMonthNames : m_settings.LongMonthNames;
                m_text += names[size_t(m_fields.Month - 1)];
            }
            break;
        case 'y':
            run = RunLength(format, pos, 4);
            // A run of one or two y gives the last two digits, and three or four give four digits:
            // 2024 becomes "24" or "2024".
            m_text += run <= 2 ? Padded(m_fields.Year % 100, 2) : Padded(m_fields.Year, 4);
            break;
        case 'h': {
            run = RunLength(format, pos, 2);
            hourSpecifier = true;
            int hour = m_fields.Hour;
            // Switches to a 12-hour clock whenever an am/pm specifier appears later anywhere
            // outside quotes: hour 0 writes 12 and hour 13 writes 1.
            if (AmPmFollows(format, pos + run)) {
                hour = hour % 12 == 0 ? 12 : hour % 12;
            }
            m_text += Padded(hour, run);
            break;
        }
        case 'n':
            run = RunLength(format, pos, 2);
            m_text += Padded(m_fields.Minute, run);
            break;
        case 's':
            run = RunLength(format, pos, 2);
            m_text += Padded(m_fields.Second, run);
            break;
        case 'z':
            // Only three z pad to three digits. "zz" is read as two single z, and each writes the
            // milliseconds without padding.
            run = RunLength(format, pos, 3) == 3 ? 3 : 1;
            m_text += Padded(m_fields.Msec, run);
            break;
        case 't':
            run = RunLength(format, pos, 2);
            WriteNested(run == 1 ? m_settings.ShortTimeFormat : m_settings.LongTimeFormat, nesting);
            break;
        case 'c':
            WriteNested(m_settings.ShortDateFormat, nesting);
            // The time is added only when the value is not exactly midnight, so a pure date prints
            // by the short date format alone.
            if (m_fields.Hour != 0 || m_fields.Minute != 0 || m_fields.Second != 0 || m_fields.Msec != 0) {
                m_text += ' ';
                WriteNested(m_settings.LongTimeFormat, nesting);
            }
            break;
        case 'a': {
            const size_t start = pos;
            WriteAmPm(format, pos);
            // Only a matched specifier, which consumes more than one character, clears afterHour;
            // a lone "a" that is copied as a literal leaves it as it was.
            if (pos - start > 1) {
                afterHour = false;
            }
            continue;
        }
        default:
            m_text += ch;
            ++pos;
            continue;
        }
        // Each specifier that ends in break sets afterHour anew, so it stays true only right after
        // an h or hh.
        afterHour = hourSpecifier;
        pos += run;
    }
}

} // namespace

TDateTime EncodeDate(int year, int month, int day)
{
    // EncodeDate(1970, 1, 1) is 0 + 25569 = 25569.
    return double(DaysFromCivil(year, month, day) + kUnixEpochDay);
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    // The long long product keeps large hours from overflowing int; 12:00:00.000 gives 43200000 /
    // 86400000 = 0.5.
    return double(((hour * 60LL + minute) * 60 + second) * 1000 + msec) / double(kMsecsPerDay);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, msec);
}

TDateTimeFields DecodeDateTime(TDateTime value)
{
    // NaN and infinity decode as 0, which is 30 December 1899 at midnight.
    if (!std::isfinite(value)) {
        value = 0;
    }
    const double whole = std::trunc(value);
    // The inner clamp keeps the double inside the range of long long before the cast; the outer
    // clamp bounds the day to years 1 to 9999.
    long long day = std::clamp(static_cast<long long>(std::clamp(whole, -1e9, 1e9)), kFirstDay, kLastDay);
    // The fraction's magnitude is the time of day, even for negative values: -1.25 gives day -1
    // and 21600000 ms, which is 06:00.
    long long msecs = std::llround(std::fabs(value - whole) * double(kMsecsPerDay));
    if (msecs >= kMsecsPerDay) { // rounded up to the next midnight
        msecs -= kMsecsPerDay;
        day = std::min(day + 1, kLastDay);
    }

    TDateTimeFields fields;
    CivilFromDays(day - kUnixEpochDay, fields);
    // Day 0, 30 December 1899, gives (0 + 13) % 7 + 1 = 7, a Saturday. Adding 7 first keeps
    // negative days in range: day -1 gives 6.
    fields.DayOfWeek = int(((day % 7) + 7 + 6) % 7) + 1;
    fields.Hour = int(msecs / 3600000);
    fields.Minute = int(msecs / 60000 % 60);
    fields.Second = int(msecs / 1000 % 60);
    fields.Msec = int(msecs % 1000);
    return fields;
}

TDateTime Now()
{
    timespec now{};
    // The milliseconds come from the same clock reading as the seconds, truncated from
    // nanoseconds; the local calendar fields come from localtime_r.
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, int(now.tv_nsec / 1000000));
}

std::string FormatDateTime(const std::string& format, TDateTime value)
{
    // Uses the settings that FormatSettings() returns.
    return FormatDateTime(format, value, FormatSettings());
}

std::string FormatDateTime(const std::string& format, TDateTime value, const TFormatSettings& settings)
{
    const TDateTimeFields fields = DecodeDateTime(value);
    DateTimeWriter writer(fields, settings);
    writer.Write(format, 0);
    return writer.Text();
}
