/*
 * Reads and writes the program's settings file. The constructor loads the whole file into a
 * TIniText. The read methods look up a key and fall back to the default when it is missing or
 * cannot be parsed. The write methods change only the text in memory until UpdateFile writes it
 * out. Numbers are parsed with std::from_chars, which ignores the locale, plus checks for a
 * leading plus sign, trailing text and, for floats, values that are not finite. A read failure
 * other than a missing file is kept in readError_ and makes UpdateFile refuse to write.
 */
#include "settings/ini_file.h"

#include "helpers/general.h"
#include "platform/whole_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <system_error>

std::optional<std::int32_t> IniWholeNumber(const std::string& text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts no leading '+', so one is skipped by hand: "+12" gives 12, while "+"
    // alone leaves an empty range and "++1" leaves "+1", and both are refused.
    if (first != last && *first == '+') {
        ++first;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // end != last refuses trailing text such as "12 " or "12abc", and a value beyond 32 bits, such
    // as "3000000000", fails with result_out_of_range.
    if (error != std::errc() || end != last || first == last) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> IniNumber(std::string text, char decimalSeparator)
{
    // With ',' as the separator, "1.5" is refused rather than read as a dot number, while "1,5"
    // becomes "1.5" below and reads as 1.5.
    if (text.find('.') != std::string::npos && decimalSeparator != '.') {
        return std::nullopt;
    }
    for (char& c : text) {
        if (c == decimalSeparator) {
            c = '.';
        }
    }
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    double value = 0;
    // The general format accepts both "250" and "2.5e2". from_chars also reads "inf" and "nan",
    // which the isfinite test then refuses.
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc() || end != last || first == last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

TIniFile::TIniFile(TFileAt file) : file_(std::move(file))
{
    std::string bytes;
    if (ReadWholeFile(file_.FolderFd(), file_.NativeName(), bytes)) {
        text_ = TIniText(bytes);
    } else if (errno != ENOENT) {
        readError_ = errno;
    }
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const
{
    const std::string* stored = text_.Find(section, key);
    return stored != nullptr ? *stored : defaultValue;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    const std::string* stored = text_.Find(section, key);
    // Texts such as "true" or "1" read as false.
    return stored != nullptr ? *stored == "True" : defaultValue;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const
{
    return text_.Find(section, key) != nullptr;
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                                   std::int32_t defaultValue) const
{
    const std::string* stored = text_.Find(section, key);
    return stored != nullptr ? IniWholeNumber(*stored).value_or(defaultValue) : defaultValue;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& key, double defaultValue,
                           char decimalSeparator) const
{
    const std::string* stored = text_.Find(section, key);
    return stored != nullptr ? IniNumber(*stored, decimalSeparator).value_or(defaultValue) : defaultValue;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    text_.Write(section, key, value);
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "True" : "False");
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, std::int64_t value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::UpdateFile() const
{
    const std::string text = text_.Text();
    // What was not read would be lost: the file stays as it is.
    if (readError_ != 0) {
        // The message carries the system's reason from the failed read.
        throw EIniFileError("Failed to write " + FileName() + " - it could not be read: " + ReadFailure());
    }
    std::string refusingFolder;
    if (WriteWholeFile(file_.FolderFd(), file_.NativeName(), text, {}, &refusingFolder) !=
        TFileWriteResult::Written) {
        const std::string reason = LastErrorText();
        // The file may be writable and its folder not: the folder is the one to put right.
        const std::string place =
            refusingFolder.empty() ? std::string() : "cannot write in folder " + file_.ShownFolder(refusingFolder) + ": ";
        throw EIniFileError("Failed to write " + FileName() + " - " + place + reason);
    }
}

std::string TIniFile::ReadFailure() const
{
    if (readError_ == 0) {
        return {};
    }
    // The stored code is put back into errno for LastErrorText to describe, which overwrites the
    // errno of the moment.
    errno = readError_;
    return LastErrorText();
}
