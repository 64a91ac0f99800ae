/*
 * Runs a program with posix_spawnp, optionally collecting its standard output through a pipe, and
 * bounds the whole run by one deadline. TSpawn prepares the signal and descriptor setup and owns
 * the pipe ends. RunProgram reads output until the pipe closes or time runs out, then polls
 * waitpid until the same deadline, and kills and reaps a child that is still running. The result
 * records whether the program started and finished, its exit code and an error text.
 */
#include "platform/service/program_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

std::string SystemErrorText(int code)
{
    return std::string(std::strerror(code)) + " [" + std::to_string(code) + "]";
}

// Owns what posix_spawn reads, and the read end of the output pipe.
class TSpawn
{
public:
    TSpawn()
    {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~TSpawn()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // Closes whichever pipe ends are still open; RunProgram closes the write end itself after
        // spawning and marks it -1.
        for (const int fd : pipe) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    TSpawn(const TSpawn&) = delete;
    TSpawn& operator=(const TSpawn&) = delete;

    // Signals back to their defaults and none held back, stdin from /dev/null, stdout to the pipe.
    int Prepare(bool captureOutput)
    {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        int result = posix_spawnattr_setsigmask(&attributes, &none);
        // Each step runs only when all earlier steps returned 0, so result holds the first error
        // number.
        result = result ? result : posix_spawnattr_setsigdefault(&attributes, &all);
        result = result
                     ? result
                     : posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // The child reads end of file at once instead of sharing the parent's input.
        result = result ? result : posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (result || !captureOutput) {
            return result;
        }
        // O_CLOEXEC keeps both original ends out of the child. The copy that dup2 makes on
        // descriptor 1 does not carry the flag, so the child's stdout is the only write end it
        // holds.
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            return errno;
        }
        return posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    }

    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};
    int pipe[2] = {-1, -1};
};

// Reads the output until the pipe closes or the deadline passes.
void ReadOutput(int fd, TClock::time_point deadline, std::string& output)
{
    char buffer[4096];
    while (true) {
        // The remaining time is recomputed on each pass. A passed deadline becomes a zero timeout,
        // so poll only checks.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A timeout or a poll error ends the reading; EINTR is retried above.
        if (ready <= 0) {
            return;
        }
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A count of 0 is end of file: every write end is closed, because the child exited or
        // closed its stdout.
        if (count <= 0) {
            return;
        }
        output.append(buffer, static_cast<std::size_t>(count));
    }
}

// Waits for the child until the deadline; false when it is still running then.
bool WaitForExit(pid_t child, TClock::time_point deadline, int& status)
{
    constexpr auto Step = std::chrono::milliseconds(10);
    while (true) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        // A waitpid error other than EINTR, such as ECHILD, reports the child as not finished.
        // Otherwise the child is checked every 10 ms.
        if (done == child || (done < 0 && errno != EINTR)) {
            return done == child;
        }
        if (TClock::now() >= deadline) {
            return false;
        }
        ::usleep(std::chrono::duration_cast<std::chrono::microseconds>(Step).count());
    }
}

} // namespace

TProgramResult RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds bound, bool captureOutput)
{
    TProgramResult result;
    TSpawn spawn;
    if (const int error = spawn.Prepare(captureOutput)) {
        result.Error = SystemErrorText(error);
        return result;
    }
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        // These pointers point into words, which must outlive the spawn call. argv[0] is the path
        // as given.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    if (const int error =
            posix_spawnp(&child, path.c_str(), &spawn.actions, &spawn.attributes, argv.data(), environ)) {
        result.Error = SystemErrorText(error);
        return result;
    }
    result.Started = true;
    // One deadline covers reading and waiting together: with a bound of 5000 ms, output that takes
    // 4 s to arrive leaves 1 s for the exit.
    const TClock::time_point deadline = TClock::now() + bound;
    if (captureOutput) {
        ::close(spawn.pipe[1]);
        spawn.pipe[1] = -1;
        ReadOutput(spawn.pipe[0], deadline, result.Output);
    }
    int status = 0;
    result.Finished = WaitForExit(child, deadline, status);
    if (!result.Finished) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        // Whole seconds by integer division, so a bound of 1500 ms reads "no answer within 1 s".
        result.Error = "no answer within " + std::to_string(bound.count() / 1000) + " s";
        return result;
    }
    // A child ended by a signal gets exit code -1.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
