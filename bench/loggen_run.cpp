/*
 * Runs loggen as a child process against a counting server of its own on loopback, and reads the
 * lines and bytes it delivers from that server's counts. The sequence is fixed: spawn, wait until
 * every client is connected, settle, then measure one window. The window's lines and bytes are the
 * difference of two server snapshots. Its CPU is the difference of two /proc/<pid>/stat readings,
 * and its memory is read from /proc/<pid>/status at the window's end. Both the failed-ramp return
 * and the normal return stop the child first.
 */
#include "loggen_run.h"

#include "counting_server.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so that loggen inherits this process's environment.
extern char** environ;

namespace {

using bench::Clock;
using bench::Seconds;

void Sleep(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// User and system CPU of every thread of the process.
double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The name sits in parentheses and may itself hold ')', so only the last one marks where the
    // fixed fields begin.
    const std::size_t nameEnd = stat.rfind(')'); // the name may hold blanks
    if (nameEnd == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string field;
    std::vector<std::string> values; // from the third field, the state, on
    // values[0] is stat field 3, so values[11] is field 14 (utime) and values[12] is field 15
    // (stime), and thirteen values are enough.
    while (fields >> field && values.size() < 13) {
        values.push_back(field);
    }
    // An unreadable or short stat, such as that of a process already gone, gives 0.
    if (values.size() < 13) {
        return 0;
    }
    // The times are in clock ticks: 250 ticks at 100 per second make 2.5 seconds.
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (std::stod(values[11]) + std::stod(values[12])) / ticks; // utime, stime
}

bool Running(pid_t pid)
{
    int status = 0;
    // Gives 0 while the child still runs. Once it has exited, this call reaps it, and later calls
    // fail, so it stays counted as not running.
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Asks with SIGTERM and polls every 50 ms. After 10 seconds it kills, then waits so that no zombie
// is left.
void Stop(pid_t pid)
{
    kill(pid, SIGTERM);
    const Clock::time_point asked = Clock::now();
    while (Running(pid)) {
        if (Seconds(Clock::now() - asked) > 10) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        Sleep(0.05);
    }
}

} // namespace

std::optional<TGeneratorFigures> MeasureLoggen(int clients, int ratePerClient, int lineSize, double settleSecs,
                                               double windowSecs, std::string& failure)
{
    bench::TCountingServer server;
    std::vector<std::string> args = {"loggen",
                                     "--inet",
                                     "--stream",
                                     "--active-connections=" + std::to_string(clients),
                                     "--rate=" + std::to_string(ratePerClient),
                                     "--size=" + std::to_string(lineSize),
                                     "--permanent",
                                     "--quiet",
                                     "127.0.0.1",
                                     std::to_string(server.port)};
    // argv points into the strings of args, which must outlive the spawn, and ends with the null
    // pointer.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Gives an error number rather than setting errno; it is nonzero, for example, when loggen is
    // not on the PATH.
    const int spawned = posix_spawnp(&pid, "loggen", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        failure = "loggen cannot be started (install the Debian package syslog-ng-core)";
        return std::nullopt;
    }

    const Clock::time_point rampStart = Clock::now();
    // Polls every 0.1 s for at most 60 s, and gives up early if loggen exits.
    while (server.Take().Connections < clients && Running(pid) && Seconds(Clock::now() - rampStart) < 60) {
        Sleep(0.1);
    }
    TGeneratorFigures figures;
    figures.Connected = server.Take().Connections;
    // The loop may have ended on a timeout or an exit, so both conditions are checked again.
    if (figures.Connected < clients || !Running(pid)) {
        Stop(pid);
        failure = "loggen connected " + std::to_string(figures.Connected) + " of " + std::to_string(clients) +
                  " clients";
        return std::nullopt;
    }
    Sleep(settleSecs);

    const bench::TCountingServer::TStats before = server.Take();
    const double cpuBefore = ProcessCpuSeconds(pid);
    const Clock::time_point windowStart = Clock::now();
    Sleep(windowSecs);
    const bench::TCountingServer::TStats after = server.Take();
    figures.CpuSecs = ProcessCpuSeconds(pid) - cpuBefore;
    // The elapsed window is measured rather than assumed, so LinesPerSec divides by the real time,
    // such as 10.02 s.
    figures.WindowSecs = Seconds(Clock::now() - windowStart);
    // VmHWM is the peak since loggen started, not within the window alone.
    figures.PeakMb = StatusMegabytes(std::to_string(pid), "VmHWM:");
    figures.AnonymousMb = StatusMegabytes(std::to_string(pid), "RssAnon:");
    figures.Lines = after.Lines - before.Lines;
    figures.Bytes = after.Bytes - before.Bytes;
    Stop(pid);
    return figures;
}
