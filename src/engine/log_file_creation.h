#pragma once

#include <string>

// Makes the day's log file with its header and an empty line, unless a file of that name is there
// already (then it is left as it is: writers sharing the log folder never empty each other's file).
// A run as root that makes the file in a folder of another user gives the file to that folder's owner
// and group, so that the user's own runs can go on writing it. False, with the system's message in
// errorText, when the file could not be made.
bool CreateLogFile(const std::string& fileName, const std::string& header, std::string& errorText);
