#pragma once

#include <string>

// Converts the 8-bit text to UTF-8 and writes every byte other than an ASCII letter or digit as "%"
// followed by two upper-case hexadecimal digits.
std::string UrlEncodeUtf8(const std::string& ansiText);
