#pragma once

#include "platform/exception.h"
#include "platform/file_at.h"
#include "settings/ini_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// The settings file could not be written.
class EIniFileError : public Exception
{
public:
    explicit EIniFileError(std::string message) : Exception("EIniFileError", std::move(message)) {}
};

// The number a stored text holds: a whole decimal number, or one read with the locale's decimal separator;
// none when the text is no such number.
std::optional<std::int32_t> IniWholeNumber(const std::string& text);
std::optional<double> IniNumber(std::string text, char decimalSeparator);

// The settings file, held whole in memory: read once when made, written whole by UpdateFile, which
// changes only the lines of the values written (TIniText).
class TIniFile
{
public:
    // A missing or unreadable file reads as empty; one that exists but could not be read is not written.
    explicit TIniFile(TFileAt file);

    const TFileAt& File() const { return file_; }
    // The file as messages name it.
    std::string FileName() const { return file_.ShownName(); }
    // Why the file, which exists, could not be read, in the system's words; empty when it was read or
    // there is none.
    std::string ReadFailure() const;
    // The file's bytes above 127 are UTF-8, where the program reads Windows-1252.
    bool WrittenInUtf8() const { return text_.Utf8(); }

    bool HasSection(const std::string& section) const { return text_.HasSection(section); }
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Only the exact text "True" counts as set; a missing key gives the default.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
    // A missing key or a text that is no whole decimal number gives the default.
    std::int32_t ReadInteger(const std::string& section, const std::string& key,
                             std::int32_t defaultValue) const;
    // Read with the locale's decimal separator; a missing key or a text that is no number gives the default.
    double ReadFloat(const std::string& section, const std::string& key, double defaultValue,
                     char decimalSeparator) const;

    // A new key goes after the last key of its section, a new section to the end of the file.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    void WriteInteger(const std::string& section, const std::string& key, std::int64_t value);

    // Rewrites the whole file through a temporary file in the same folder, which replaces the old one only
    // once it is whole and on the disk: a crash or a full disk leaves the old file as it was. Throws
    // EIniFileError, naming the file and the reason, when it fails, and without writing when the file
    // exists but could not be read or the running user may not write it.
    void UpdateFile() const;

private:
    TFileAt file_;
    int readError_ = 0; // why a file that exists could not be read
    TIniText text_;
};
