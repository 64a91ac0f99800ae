/*
 * Starts the companion program that sits in this program's own folder and prints one line saying
 * how that went. RestartHelperMain lowercases the first argument. StartCompanion may wait first,
 * then finds the folder through /proc/self/exe and launches the companion there. Any exception
 * raised on that path becomes the printed line instead, and the exit code stays 0.
 */
#include "restart/restart_helper.h"

#include "helpers/general.h"
#include "helpers/tick_targets.h"
#include "platform/exception.h"
#include "restart/launch_program.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

constexpr const char* CompanionProgram = "dravon5";
constexpr std::int32_t RestartDelayMsecs = 3000;

class EOSError : public Exception
{
public:
    explicit EOSError(std::string message) : Exception("EOSError", std::move(message)) {}
};

// Only ASCII A to Z are changed, so "-RESTART" matches while every other byte passes through
// unchanged.
std::string LowerCase(std::string text)
{
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
    return text;
}

std::string OwnFolder()
{
    std::error_code error;
    // On Linux /proc/self/exe links to the running program's file, so its parent is the folder the
    // companion is looked for in.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw EOSError("Cannot find the program's own file - " + error.message() + " [" +
                       std::to_string(error.value()) + "]");
    }
    return program.parent_path().string();
}

std::string StartCompanion(const std::string& option)
{
    if (option == "-restart") {
        WaitTicks(RestartDelayMsecs);
    }
    const std::string folder = OwnFolder();
    const std::string path = WithTrailingBackslash(folder) + CompanionProgram;
    TProcessInformation procInfo;
    LaunchProgram(path, folder, procInfo);
    // Success is judged by a nonzero id, because LaunchProgram leaves the id zero whenever the
    // start failed.
    return (procInfo.ProcessId != 0 ? "Started OK: " : "Failed to Start: ") + path;
}

void WriteLine(const std::string& line)
{
    // A reader that went away must not turn the exit code into a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string text = line + "\r\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace

void WaitTicks(std::int32_t msecs)
{
    const TTickValue target = TickAfterMsecs(msecs);
    while (!TickReached(target)) {
        std::this_thread::yield();
    }
}

int RestartHelperMain(int argc, char** argv)
{
    std::string line;
    try {
        line = StartCompanion(argc > 1 ? LowerCase(argv[1]) : std::string());
    } catch (const std::exception& error) {
        // Any std::exception, EOSError included, is reported on the output line instead of ending
        // the program.
        line = ExceptionClassName(error) + ": " + error.what();
    }
    WriteLine(line);
    return 0;
}
