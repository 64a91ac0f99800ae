#pragma once

#include <string>

// The C library's strftime patterns of a locale, translated into the program's date-time pattern
// language, with the separators they use standing as "/" and ":".
struct TLocalePatterns
{
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat;
    std::string LongDateFormat;
    std::string ShortTimeFormat;
    std::string LongTimeFormat;
};

// dateFormat, timeFormat and timeFormatAmPm are the locale's D_FMT, T_FMT and T_FMT_AMPM; the results
// keep the locale's own bytes (no code page conversion happens here).
TLocalePatterns TranslateLocalePatterns(const std::string& dateFormat, const std::string& timeFormat,
                                        const std::string& timeFormatAmPm);
