/*
 * Reads the "E:" property lines of a udev database file into a key-to-value map and picks a
 * device's model or vendor name from that map. The name comes from the first key found among the
 * hardware database key, the escaped *_ENC key and the plain ID_ key. DecodeUdevText turns the
 * \xHH escapes of the *_ENC value back into raw bytes.
 */
#include "helpers/udev_database.h"

#include <cctype>
#include <fstream>

namespace {

// udev writes the raw strings of a device in its *_ENC keys with unsafe bytes as \xHH.
std::string DecodeUdevText(const std::string& encoded)
{
    const auto isHex = [&](size_t at) {
        return at < encoded.size() && std::isxdigit(static_cast<unsigned char>(encoded[at]));
    };
    std::string decoded;
    for (size_t i = 0; i < encoded.size(); ++i) {
        // An escape is decoded only when two hex digits follow "\x"; otherwise the backslash
        // stays. For "A\x20B", i moves by 3 and then by the loop's 1, past all four characters,
        // giving "A B".
        if (encoded.compare(i, 2, "\\x") == 0 && isHex(i + 2) && isHex(i + 3)) {
            decoded += static_cast<char>(std::stoi(encoded.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            decoded += encoded[i];
        }
    }
    return decoded;
}

} // namespace

std::map<std::string, std::string> ReadUdevProperties(const std::string& dataFile)
{
    std::map<std::string, std::string> properties;
    std::ifstream database(dataFile, std::ios::binary);
    std::string line;
    while (std::getline(database, line)) {
        const size_t equals = line.find('=');
        // The key runs from after "E:" up to the first '=', so the value may itself hold '='. A
        // later duplicate key replaces an earlier one, and a file that cannot be opened gives an
        // empty map.
        if (line.starts_with("E:") && equals != std::string::npos) {
            properties[line.substr(2, equals - 2)] = line.substr(equals + 1);
        }
    }
    return properties;
}

std::optional<std::string> UdevNameOf(const std::map<std::string, std::string>& properties,
                                      const std::string& kind)
{
    // The hardware database name wins over the escaped raw string, which wins over the plain ID_
    // value.
    if (const auto found = properties.find("ID_" + kind + "_FROM_DATABASE"); found != properties.end()) {
        return found->second;
    }
    if (const auto found = properties.find("ID_" + kind + "_ENC"); found != properties.end()) {
        return DecodeUdevText(found->second);
    }
    if (const auto found = properties.find("ID_" + kind); found != properties.end()) {
        return found->second;
    }
    return std::nullopt;
}
