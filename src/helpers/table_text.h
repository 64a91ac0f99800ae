#pragma once

#include <cstddef>
#include <functional>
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

// One whole row of a stored table: its cells without the closing marker, and its place in the table
// counted from 0 with every row, empty and skipped ones included.
struct TTableRow
{
    std::size_t position = 0;
    StringArray cells;
};

// Why a row's cells do not make a row of `columns` cells closed by "LAST"; empty when they do.
std::string TableRowFault(const StringArray& cells, std::size_t columns);

// Hears of each row that is neither empty nor whole: its place, its cells and why it is skipped.
using TSkippedTableRow =
    std::function<void(std::size_t position, const StringArray& cells, const std::string& fault)>;

// The whole rows of a stored table text with the given number of columns; other rows are skipped.
std::vector<TTableRow> ReadTableRows(const std::string& stored, std::size_t columns,
                                     const TSkippedTableRow& skipped = {});
// The same rows' cells alone.
std::vector<StringArray> ReadTableText(const std::string& stored, int columns);
// The stored form of the rows, each cell and the marker followed by TAB, each row by RS.
std::string WriteTableText(const std::vector<StringArray>& rows);
