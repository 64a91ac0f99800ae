#pragma once

#include <string>

// Appends "hh:nn:ss", a blank, Text and CR LF to the file named by today's date formatted with NameFormat
// (for example "pylfex5-"yyyymmdd".log"); a relative name lies in the program's folder, or in the current
// folder when the program's folder is not writable. The file is opened and closed for each line, so
// writers on several threads need no lock. Every failure is ignored.
void AppendDatedLogLine(const std::string& NameFormat, const std::string& Text);
