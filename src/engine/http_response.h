#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The position (0-based) of the CR LF CR LF that ends the header block, or npos while it has not arrived.
std::size_t HttpHeaderEnd(const std::string& response);

// The whole length the response will have: the number after "Content-Length:" (this letter case) plus
// the header block with its empty line; 0 when the key is absent. The character after the colon is
// skipped, then blanks, then digits are read from what is left of the 9 characters after the key.
std::int32_t HttpResponseLength(const std::string& response, std::size_t headerEnd);

// What the "Result" column shows of a response: up to 99 characters after its first blank, cut before
// their first CR LF (empty without CR LF). Nothing, and the column keeps its text, when the first blank
// is missing or is the first character.
std::optional<std::string> HttpResultText(const std::string& response);
