/*
 * Reads the table text stored under `key` in the main section and hands it to the row reader,
 * which reports each faulty row; this function turns each report into one log line.
 */
#include "engine/settings_table.h"

#include "engine/engine_settings.h"
#include "settings/ini_file.h"

std::vector<TTableRow> ReadSettingsTable(const TIniFile& ini, const char* key, std::size_t columns,
                                         const std::function<void(const std::string&)>& log)
{
    return ReadTableRows(ini.ReadString(MainSection, key, ""), columns,
                         [&](std::size_t position, const StringArray& cells, const std::string& fault) {
                             // The row number counts from 1, so a fault at position 2 is logged as
                             // "<key> Table Row 3 "<first cell>" Skipped - <fault>".
                             log(std::string(key) + " Table Row " + std::to_string(position + 1) + " \"" +
                                 cells.front() + "\" Skipped - " + fault);
                         });
}
