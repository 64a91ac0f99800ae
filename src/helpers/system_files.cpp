/*
 * Readers built on the standard library that return an empty result instead of throwing.
 */
#include "helpers/system_files.h"

#include <filesystem>
#include <fstream>

std::optional<std::string> ReadFirstLine(const std::string& fileName)
{
    std::ifstream stream(fileName, std::ios::binary);
    std::string line;
    // An empty file also gives nothing. In binary mode a CRLF line keeps its trailing "\r".
    if (!stream || !std::getline(stream, line)) {
        return std::nullopt;
    }
    return line;
}

std::string LinkTargetName(const std::string& linkName)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(linkName, error);
    return error ? std::string() : target.filename().string();
}
