#include "settings/ini_file.h"

#include "helpers/general.h"
#include "platform/whole_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <system_error>

namespace {

bool IsBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

std::string Stripped(const std::string& text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlankOrControl(text[first])) {
        ++first;
    }
    while (last > first && IsBlankOrControl(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

TIniFile::TIniFile(TFileAt file) : file_(std::move(file))
{
    std::string bytes;
    if (ReadWholeFile(file_.FolderFd(), file_.NativeName(), bytes)) {
        Parse(bytes);
    } else if (errno != ENOENT) {
        readError_ = errno;
    }
}

void TIniFile::Parse(const std::string& text)
{
    Section* current = nullptr;
    for (const std::string& rawLine : SplitTextLines(text)) {
        const std::string line = Stripped(rawLine);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            const std::string name = Stripped(line.substr(1, line.size() - 2));
            current = nullptr;
            for (Section& section : sections_) {
                if (SameText(section.name, name)) {
                    current = &section;
                }
            }
            if (current == nullptr) {
                current = &sections_.emplace_back(Section{name, {}});
            }
            continue;
        }
        if (current == nullptr) {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            current->lines.push_back(Line{{}, line});
            continue;
        }
        std::string key = Stripped(line.substr(0, equals));
        std::string value = Stripped(line.substr(equals + 1));
        // A value without a key is no key anyone reads, but it stays in the file with its "=".
        current->lines.push_back(key.empty() ? Line{{}, "=" + value}
                                             : Line{std::move(key), std::move(value)});
    }
}

const TIniFile::Line* TIniFile::FindKey(const std::string& section, const std::string& key) const
{
    for (const Section& candidate : sections_) {
        if (!SameText(candidate.name, section)) {
            continue;
        }
        for (const Line& line : candidate.lines) {
            if (!line.key.empty() && SameText(line.key, key)) {
                return &line;
            }
        }
        return nullptr;
    }
    return nullptr;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const
{
    const Line* line = FindKey(section, key);
    return line != nullptr ? line->value : defaultValue;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    const Line* line = FindKey(section, key);
    return line != nullptr ? line->value == "True" : defaultValue;
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                                   std::int32_t defaultValue) const
{
    const Line* line = FindKey(section, key);
    if (line == nullptr) {
        return defaultValue;
    }
    const std::string& text = line->value;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    return (error == std::errc() && end == last && first != last) ? value : defaultValue;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& key, double defaultValue,
                           char decimalSeparator) const
{
    const Line* line = FindKey(section, key);
    if (line == nullptr) {
        return defaultValue;
    }
    std::string text = line->value;
    if (text.find('.') != std::string::npos && decimalSeparator != '.') {
        return defaultValue;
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
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc() || end != last || first == last || !std::isfinite(value)) {
        return defaultValue;
    }
    return value;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    for (Section& candidate : sections_) {
        if (!SameText(candidate.name, section)) {
            continue;
        }
        for (Line& line : candidate.lines) {
            if (!line.key.empty() && SameText(line.key, key)) {
                line.value = value;
                return;
            }
        }
        candidate.lines.push_back(Line{key, value});
        return;
    }
    sections_.push_back(Section{section, {Line{key, value}}});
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
    std::string text;
    for (const Section& section : sections_) {
        text += "[" + section.name + "]\r\n";
        for (const Line& line : section.lines) {
            text += line.key.empty() ? line.value : line.key + "=" + line.value;
            text += "\r\n";
        }
        text += "\r\n";
    }
    // What was not read would be lost: the file stays as it is.
    if (readError_ != 0) {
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
    errno = readError_;
    return LastErrorText();
}
