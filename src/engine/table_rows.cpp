/*
 * Reads a stored table: the text under `key` is decoded, split into rows on TableRowEnd and each
 * row into cells on TableCellEnd. TableRowFault then keeps or rejects each row. Kept rows carry
 * their original position, so row numbers stay the same whether other rows were skipped or not.
 */
#include "engine/table_rows.h"

#include "engine/engine_settings.h"
#include "settings/ini_file.h"

#include <algorithm>
#include <iterator>

std::string TableRowFault(const StringArray& cells, std::size_t columns)
{
    // This is the fast path: the marker sits right after `columns` cells. Any cells after the
    // marker are allowed and are dropped by the resize below.
    if (cells.size() > columns && cells[columns] == TableRowMarker) {
        return {};
    }
    // The marker counted from the row's end: a first cell that reads "LAST" does not close the row.
    const auto marker = std::find(cells.rbegin(), cells.rend(), TableRowMarker);
    if (marker == cells.rend()) {
        return std::string("No Closing ") + TableRowMarker;
    }
    // `found` is the marker's index from the front, so it counts the cells before it. For example,
    // cells {"a","b","LAST"} with columns 3 give found 2, which reads "Too Few Cells, 2 of 3".
    const std::size_t found = static_cast<std::size_t>(std::distance(marker, cells.rend())) - 1;
    const std::string counts = std::to_string(found) + " of " + std::to_string(columns);
    return found < columns ? "Too Few Cells, " + counts
                           : "Too Many Cells, " + counts + " (a Cell Holds a Tab, \xAB or \xBB)";
}

std::vector<TTableRow> ReadTableRows(const TIniFile& ini, const char* key, std::size_t columns,
                                     const std::function<void(const std::string&)>& log)
{
    std::string text = ini.ReadString(MainSection, key, "");
    DecodeTableText(text);
    StringArray rows;
    SplitText(text, std::string(1, TableRowEnd), rows);

    std::vector<TTableRow> taken;
    StringArray cells;
    for (std::size_t position = 0; position < rows.size(); ++position) {
        // Empty rows are skipped without a log line, but their positions still count.
        if (rows[position].empty()) {
            continue;
        }
        SplitText(rows[position], std::string(1, TableCellEnd), cells);
        const std::string fault = TableRowFault(cells, columns);
        if (fault.empty()) {
            // The resize removes the marker and anything after it, leaving exactly `columns`
            // cells.
            cells.resize(columns);
            taken.push_back(TTableRow{position, cells});
        } else {
            log(std::string(key) + " Table Row " + std::to_string(position + 1) + " \"" + cells.front() +
                "\" Skipped - " + fault);
        }
    }
    return taken;
}
