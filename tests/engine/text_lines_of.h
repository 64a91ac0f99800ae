#pragma once

#include "engine/text_file_lines.h"

#include <string>
#include <vector>

// Every line of the file in order, as a channel that starts at its top takes them.
inline std::vector<std::string> LinesOf(const TTextFileLines& file)
{
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < file.Size();) {
        lines.emplace_back(file.LineAt(pos, pos));
    }
    return lines;
}
