#pragma once

#include "platform/locale_formats.h"

#include <string>

// Days since 30 December 1899; the fraction is the time of day. Before that day the integer part is
// negative and the fraction still counts forward from midnight (-1.25 is 29 December 1899, 06:00).
using TDateTime = double;

struct TDateTimeFields
{
    int Year = 1899;
    int Month = 12; // 1 to 12
    int Day = 30;   // 1 to 31
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Msec = 0;
    int DayOfWeek = 7; // 1 (Sunday) to 7 (Saturday)
};

TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// Year, month and day added to the time of day; valid only for dates on or after 30 December 1899.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);
TDateTimeFields DecodeDateTime(TDateTime value);

// The current local date and time.
TDateTime Now();

// Formats a date-time by the pattern language below, letters matched without regard to case:
//   d dd ddd dddd ddddd dddddd   day, day 2 digits, short/long day name, short/long date format
//   m mm mmm mmmm                month (minute right after an h or hh specifier), short/long month name
//   yy yyyy  h hh  n nn  s ss  z zzz  t tt  am/pm a/p ampm  aaa aaaa  c  / :
//   "text" 'text'                copied without the quotes
std::string FormatDateTime(const std::string& format, TDateTime value);
std::string FormatDateTime(const std::string& format, TDateTime value, const TFormatSettings& settings);
