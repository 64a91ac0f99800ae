#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TIniFile;

// A number as the log shows it: its shortest text, with the locale's decimal separator.
std::string NumberText(double value, char decimalSeparator);

// The number keys of one section of the settings file. A missing key reads as its default; so does one
// whose stored text is no number, and that replacement is said through `say`, once per read.
class TNumberKeys
{
public:
    using TSay = std::function<void(const std::string& message)>;

    TNumberKeys(const TIniFile& ini, std::string section, char decimalSeparator, TSay say);

    double Number(const char* key, double fallback) const;
    std::int32_t Integer(const char* key, std::int32_t fallback) const;

private:
    // Says the default that a key which is there but holds no number gives.
    void SayNoNumber(const char* key, const std::string& fallback) const;

    const TIniFile& ini_;
    std::string section_;
    char decimalSeparator_;
    TSay say_;
};
