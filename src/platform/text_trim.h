#pragma once

#include <string>

// The text without its leading and trailing blanks and control characters (codes 0 to 32).
std::string TrimBlanksAndControls(const std::string& text);
