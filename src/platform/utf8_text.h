#pragma once

#include <string_view>

// True when the text holds bytes above 127 and each of them belongs to a well-formed UTF-8 sequence: text
// that an editor wrote in UTF-8 where Windows-1252 was meant. Text in Windows-1252 with letters above 127
// seldom forms such sequences.
bool IsUtf8Text(std::string_view text);
