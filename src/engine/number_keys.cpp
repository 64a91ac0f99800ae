/*
 * Reads the number keys of one section, taking the default whenever the stored text does not
 * parse; only a key that is present but not numeric is reported, with the default written by
 * NumberText.
 */
#include "engine/number_keys.h"

#include "engine/replaced_value.h"
#include "settings/ini_file.h"

#include <array>
#include <charconv>
#include <utility>

std::string NumberText(double value, char decimalSeparator)
{
    std::array<char, 32> digits{};
    // Without a format, std::to_chars gives the shortest text that reads back as the same double;
    // a result that does not fit leaves the text empty. With ',' as the separator, 2.5 becomes
    // "2,5".
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    std::string text(digits.data(), error == std::errc() ? end : digits.data());
    for (char& c : text) {
        if (c == '.') {
            c = decimalSeparator;
        }
    }
    return text;
}

TNumberKeys::TNumberKeys(const TIniFile& ini, std::string section, char decimalSeparator, TSay say)
    : ini_(ini), section_(std::move(section)), decimalSeparator_(decimalSeparator), say_(std::move(say))
{
}

double TNumberKeys::Number(const char* key, double fallback) const
{
    if (const std::optional<double> read = IniNumber(ini_.ReadString(section_, key, ""), decimalSeparator_)) {
        return *read;
    }
    SayNoNumber(key, NumberText(fallback, decimalSeparator_));
    return fallback;
}

std::int32_t TNumberKeys::Integer(const char* key, std::int32_t fallback) const
{
    if (const std::optional<std::int32_t> read = IniWholeNumber(ini_.ReadString(section_, key, ""))) {
        return *read;
    }
    SayNoNumber(key, std::to_string(fallback));
    return fallback;
}

void TNumberKeys::SayNoNumber(const char* key, const std::string& fallback) const
{
    // A missing key reads as its default without a message; stored text such as "abc" for Clients,
    // with default 10, gives "Clients abc Not a Number, Taken as 10".
    if (ini_.ValueExists(section_, key)) {
        say_(ReplacedValueText(key, ini_.ReadString(section_, key, ""), "Not a Number, Taken as", fallback));
    }
}
