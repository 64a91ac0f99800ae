#pragma once

#include <chrono>
#include <string>
#include <vector>

struct TProgramResult
{
    bool Started = false;  // false: the program could not be run; Error says why
    bool Finished = false; // false: still running at the bound, and killed
    int ExitCode = -1;     // the exit code, or -1 when it ended by a signal
    std::string Output;    // what it wrote to standard output, when asked for
    std::string Error;
};

// Runs a program with the arguments and waits for it, at most for the bound. Its standard error is ours;
// its standard output is ours too unless captureOutput. The program starts with no signal held back,
// whatever this thread holds back.
TProgramResult RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds bound, bool captureOutput);
