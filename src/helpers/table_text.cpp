#include "helpers/table_text.h"

#include <algorithm>

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kStoredCr = char(139);
constexpr char kStoredLf = char(155);
constexpr char kStoredTab = char(171);
constexpr char kStoredRs = char(187);

} // namespace

void SwapChar(std::string& text, char from, char to)
{
    std::replace(text.begin(), text.end(), from, to);
}

void EncodeTableText(std::string& text)
{
    SwapChar(text, kCr, kStoredCr);
    SwapChar(text, kLf, kStoredLf);
    SwapChar(text, TableCellEnd, kStoredTab);
    SwapChar(text, TableRowEnd, kStoredRs);
}

void DecodeTableText(std::string& text)
{
    SwapChar(text, kStoredCr, kCr);
    SwapChar(text, kStoredLf, kLf);
    SwapChar(text, kStoredTab, TableCellEnd);
    SwapChar(text, kStoredRs, TableRowEnd);
}

void SplitText(const std::string& text, const std::string& separator, StringArray& items)
{
    items.clear();
    if (text.empty() || separator.empty()) {
        return;
    }
    size_t start = 0;
    for (;;) {
        const size_t found = text.find(separator, start);
        if (found == std::string::npos) {
            items.push_back(text.substr(start));
            return;
        }
        items.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

std::vector<StringArray> ReadTableText(const std::string& stored, int columns)
{
    std::string plain = stored;
    DecodeTableText(plain);
    StringArray rows;
    SplitText(plain, std::string(1, TableRowEnd), rows);

    std::vector<StringArray> table;
    StringArray cells;
    for (const std::string& row : rows) {
        if (row.empty()) {
            continue;
        }
        SplitText(row, std::string(1, TableCellEnd), cells);
        const size_t cellCount = size_t(std::max(columns, 0));
        if (cells.size() > cellCount && cells[cellCount] == TableRowMarker) {
            cells.resize(cellCount);
            table.push_back(cells);
        }
    }
    return table;
}

std::string WriteTableText(const std::vector<StringArray>& rows)
{
    std::string text;
    for (const StringArray& row : rows) {
        for (const std::string& cell : row) {
            text += cell;
            text += TableCellEnd;
        }
        text += TableRowMarker;
        text += TableCellEnd;
        text += TableRowEnd;
    }
    EncodeTableText(text);
    return text;
}
