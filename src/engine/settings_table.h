#pragma once

#include "helpers/table_text.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class TIniFile;

// The whole rows of the table text stored under `key` in section "FormMain". Every other row that is not
// empty is skipped and named through `log`: the table, the row's number from 1, its first cell and why. A
// file written by hand can break a row in ways no one sees otherwise (a cell holding a tab or one of the
// stored separators splits it).
std::vector<TTableRow> ReadSettingsTable(const TIniFile& ini, const char* key, std::size_t columns,
                                         const std::function<void(const std::string&)>& log);
