#pragma once

#include <string>
#include <sys/types.h>

// What a start gives back; all zero when nothing was started.
struct TProcessInformation
{
    pid_t ProcessId = 0;
};

// Starts the program file at `programPath` (taken whole, blanks included, no arguments) without waiting
// for it, in `workFolder`, or in the current folder when that is empty. The program runs in a session of
// its own with its standard streams on /dev/null, so it holds none of ours. A failed start leaves
// `procInfo` all zero and reports nothing else.
void LaunchProgram(const std::string& programPath, const std::string& workFolder,
                   TProcessInformation& procInfo);
