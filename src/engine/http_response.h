#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A header block that has not ended within this many characters is taken for one that never ends: the
// response keeps no more of it, and only the disconnect of its session ends it.
constexpr std::size_t HttpHeaderMax = 65536;

// Appends a received line to a response whose header block has not ended, keeping at most HttpHeaderMax
// characters, and searches only what it added (and the 3 characters before, where the empty line may
// begin). The position (0-based) of the CR LF CR LF that ends the header block, or npos.
std::size_t AddHttpHeaderText(std::string& response, const std::string& line);

// The whole length the response will have: the number after "Content-Length:" (this letter case) plus
// the header block with its empty line; 0 when the key is absent. The character after the colon is
// skipped, then blanks, then digits are read from what is left of the 9 characters after the key.
std::int32_t HttpResponseLength(const std::string& response, std::size_t headerEnd);

// What the "Result" column shows of a response: up to 99 characters after its first blank, cut before
// their first CR LF (empty without CR LF). Nothing, and the column keeps its text, when the first blank
// is missing or is the first character.
std::optional<std::string> HttpResultText(const std::string& response);
