#pragma once

#include "helpers/table_text.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class TIniFile;

// One well-formed row of a stored table: its cells without the closing marker, and its place in the table
// counted from 0 with every row, empty and skipped ones included.
struct TTableRow
{
    std::size_t position = 0;
    StringArray cells;
};

// Why a row's cells do not make a row of `columns` cells closed by "LAST"; empty when they do.
std::string TableRowFault(const StringArray& cells, std::size_t columns);

// The well-formed rows of the table text stored under `key` in section "FormMain". Every other row that is
// not empty is skipped and named through `log`: the table, the row's number from 1, its first cell and why.
// A file written by hand can break a row in ways no one sees otherwise (a cell holding a tab or one of the
// stored separators splits it).
std::vector<TTableRow> ReadTableRows(const TIniFile& ini, const char* key, std::size_t columns,
                                     const std::function<void(const std::string&)>& log);
