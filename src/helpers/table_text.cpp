/*
 * Stores a table as one string. Each row is its cells, each followed by TableCellEnd, then
 * TableRowMarker, TableCellEnd and TableRowEnd. CR, LF and both separators are then swapped for
 * stored bytes, so the stored text holds none of them. Reading decodes first, splits on row and
 * cell ends, checks that the marker sits right after the expected cells, and keeps only those
 * cells.
 */
#include "helpers/table_text.h"

#include <algorithm>
#include <iterator>
#include <utility>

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
    // Encoding swaps CR, LF, the cell end and the row end for their stored bytes.
    SwapChar(text, kCr, kStoredCr);
    SwapChar(text, kLf, kStoredLf);
    SwapChar(text, TableCellEnd, kStoredTab);
    SwapChar(text, TableRowEnd, kStoredRs);
}

void DecodeTableText(std::string& text)
{
    // Any stored byte turns back into its control character, whether encoding wrote it or a cell
    // already held it, so such a cell splits into extra cells.
    SwapChar(text, kStoredCr, kCr);
    SwapChar(text, kStoredLf, kLf);
    SwapChar(text, kStoredTab, TableCellEnd);
    SwapChar(text, kStoredRs, TableRowEnd);
}

void SplitText(const std::string& text, const std::string& separator, StringArray& items)
{
    items.clear();
    // An empty text gives no items. A trailing separator leaves an empty last item: "a\tb\t" split
    // on tab gives "a", "b", "".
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

std::string TableRowFault(const StringArray& cells, std::size_t columns)
{
    // A well-formed row has the marker exactly at index columns.
    if (cells.size() > columns && cells[columns] == TableRowMarker) {
        return {};
    }
    // The marker counted from the row's end: a first cell that reads "LAST" does not close the row.
    const auto marker = std::find(cells.rbegin(), cells.rend(), TableRowMarker);
    if (marker == cells.rend()) {
        return std::string("No Closing ") + TableRowMarker;
    }
    // This converts the reverse iterator to a forward index. For cells a, b, marker, "" with 3
    // columns the marker sits at 2, which reports "Too Few Cells, 2 of 3".
    const std::size_t found = static_cast<std::size_t>(std::distance(marker, cells.rend())) - 1;
    const std::string counts = std::to_string(found) + " of " + std::to_string(columns);
    return found < columns ? "Too Few Cells, " + counts
                           : "Too Many Cells, " + counts + " (a Cell Holds a Tab, \xAB or \xBB)";
}

std::vector<TTableRow> ReadTableRows(const std::string& stored, std::size_t columns,
                                     const TSkippedTableRow& skipped)
{
    std::string plain = stored;
    DecodeTableText(plain);
    StringArray rows;
    SplitText(plain, std::string(1, TableRowEnd), rows);

    std::vector<TTableRow> taken;
    StringArray cells;
    for (std::size_t position = 0; position < rows.size(); ++position) {
        // Empty pieces, such as the one after the final row end, are skipped, but they still count
        // in the positions handed to skipped.
        if (rows[position].empty()) {
            continue;
        }
        SplitText(rows[position], std::string(1, TableCellEnd), cells);
        if (const std::string fault = TableRowFault(cells, columns); !fault.empty()) {
            if (skipped) {
                skipped(position, cells, fault);
            }
            continue;
        }
        // Cutting to columns drops the marker and the empty item after its cell end.
        cells.resize(columns);
        taken.push_back(TTableRow{position, cells});
    }
    return taken;
}

std::vector<StringArray> ReadTableText(const std::string& stored, int columns)
{
    std::vector<StringArray> table;
    // A negative column count is treated as 0, so each row must start with the marker.
    for (TTableRow& row : ReadTableRows(stored, std::size_t(std::max(columns, 0)))) {
        table.push_back(std::move(row.cells));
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
        // The marker is closed with a cell end, so a reader splitting on cell ends sees it as one
        // more cell.
        text += TableRowMarker;
        text += TableCellEnd;
        text += TableRowEnd;
    }
    EncodeTableText(text);
    return text;
}
