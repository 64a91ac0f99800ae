#pragma once

#include <array>
#include <cstdint>
#include <string>

// The locale's date, time and number conventions, as 8-bit (Windows-1252) text. Patterns use the
// program's own date-time pattern language ("dd/mm/yyyy", "hh:nn:ss"), where "/" and ":" stand for the
// date and time separators.
struct TFormatSettings
{
    char ThousandSeparator = ',';
    char DecimalSeparator = '.';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "mm/dd/yyyy";
    std::string LongDateFormat = "dddd, mmmm d, yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames = {"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
    // Sunday first.
    std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};

    bool operator==(const TFormatSettings&) const = default;
};

// Reads the user's locale (LC_ALL, LC_TIME, LANG... of the environment) once into the record that every
// routine reads. Falls back to the defaults above where the locale gives nothing usable.
void LoadLocaleFormats();

// Builds the record from a named locale ("" for the environment's); the defaults when it is unknown.
TFormatSettings ReadLocaleFormats(const char* localeName);

// The record every formatting routine reads. Set once at program start (or by a test), then only read.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);
// Counts the changes of the record, so that texts made from it can be kept until it changes.
std::uint64_t FormatSettingsVersion();
