#pragma once

#include "helpers/date_time_format.h"

#include <cstdint>
#include <string>
#include <vector>

// Small routines the whole program shares. Texts are 8-bit (Windows-1252); positions are 1-based.

// Folders, paths and the computer name. The path delimiter is "/".
inline constexpr int CSIDL_COMMON_APPDATA = 35;
std::string SpecialFolderPath(int csidl); // "/var/lib" for 35; empty for a folder we do not know
std::string LocalComputerName();          // the host name up to its first "."; empty on failure
bool DirectoryPresent(const std::string& path);
std::string StripTrailingPathDelim(const std::string& path);
bool CreateFolderTree(const std::string& path);
std::string WithTrailingBackslash(const std::string& path); // appends "/" unless already there

// Pieces of text. A start below 1 counts as 1, a start past the end gives an empty text, a count is cut
// to the characters available.
std::string CopyFromTo(const std::string& s, int from, int to);
std::string CopyToEnd(const std::string& s, int from);
std::string LeftChars(const std::string& s, int n);
std::string RightChars(const std::string& s, int n);
char LastCharOf(const std::string& s); // the character 0 for an empty text
void DropLastChar(std::string& s);
int CharPosition(char ch, const std::string& s); // 0 when absent
std::string RepeatChar(char ch, int n);
std::string PadLeftTo(const std::string& s, char ch, int width);
std::string BoolText(bool b);
// Lines split at CR, LF or CR LF; empty lines count, a final line break adds no line.
std::vector<std::string> SplitTextLines(const std::string& text);

// Numbers as text and text as numbers.
int HexDigitValue(char ch);                   // -1 for a character that is no hexadecimal digit
std::int32_t TextToInt(const std::string& s); // never fails; see general_numbers.cpp
std::string InsertThousands(const std::string& digits);
std::string IntToGroupedStr(std::int64_t n);
std::string IntToZeroPadded(std::int32_t n, std::uint8_t width);

// Date, time and elapsed time.
std::string DateTimeShortText(TDateTime dt); // dd-mmm-yyyy hh:nn
std::string DateTimeLongText(TDateTime dt);  // dd-mmm-yyyy hh:nn:ss
std::string DurationText(double days);       // total hours, minutes, seconds: 0:07, 1:02:03

// The C library's message for errno, " [", the code, "]". Call right after the failing call.
std::string LastErrorText();

// Network address texts.
std::string BracketIpv6(const std::string& addr);
std::string HostPortText(const std::string& addr, const std::string& port);

// Clears the variable first, then destroys the object it held.
template <typename T> void FreeAndClear(T*& object)
{
    T* held = object;
    object = nullptr;
    delete held;
}
