#pragma once

#include <string>
#include <vector>

// A table text is one INI value: every cell and the closing marker "LAST" followed by TAB, every row
// followed by RS (30). Stored with CR, LF, TAB and RS swapped for the bytes 139, 155, 171 and 187.
using StringArray = std::vector<std::string>;

inline constexpr char TableCellEnd = '\t';
inline constexpr char TableRowEnd = '\x1e';
inline constexpr const char* TableRowMarker = "LAST";

void SwapChar(std::string& text, char from, char to);
void EncodeTableText(std::string& text);
void DecodeTableText(std::string& text);

// The pieces of text between separators: n separators give n + 1 pieces; none for an empty text or
// an empty separator.
void SplitText(const std::string& text, const std::string& separator, StringArray& items);

// Rows of a stored table text with the given number of columns. A row is taken only when it has more
// than `columns` pieces and the piece after its last cell is "LAST"; other rows are skipped.
std::vector<StringArray> ReadTableText(const std::string& stored, int columns);
// The stored form of the rows, each cell and the marker followed by TAB, each row by RS.
std::string WriteTableText(const std::vector<StringArray>& rows);
