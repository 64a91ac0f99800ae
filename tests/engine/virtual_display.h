#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A virtual X display (Xvfb, Debian package xvfb) of the test's own: the server picks a display number
// that is free and tells it through -displayfd, so no other process's display is ever touched. Ended
// by End() or at destruction.
class TVirtualDisplay
{
public:
    TVirtualDisplay() = default;
    ~TVirtualDisplay() { End(); }
    TVirtualDisplay(const TVirtualDisplay&) = delete;
    TVirtualDisplay& operator=(const TVirtualDisplay&) = delete;

    // Starts the server and waits until it takes connections; an empty text, else what failed.
    std::string Start()
    {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            return "no pipe: " + std::string(std::strerror(errno));
        }
        // The server writes its display number to descriptor 3, a copy of the pipe's write end.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 3);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("Xvfb"),        const_cast<char*>("-displayfd"),
                        const_cast<char*>("3"),           const_cast<char*>("-nolisten"),
                        const_cast<char*>("tcp"),         const_cast<char*>("-noreset"),
                        const_cast<char*>("-screen"),     const_cast<char*>("0"),
                        const_cast<char*>("1280x900x24"), nullptr};
        const int error = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        if (error != 0) {
            ::close(pipe[0]);
            pid_ = -1;
            return "cannot run Xvfb (bash scripts/install-deps installs it): " +
                   std::string(std::strerror(error));
        }
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        char c = 0;
        while (number.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry{pipe[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0 ||
                ::read(pipe[0], &c, 1) != 1) {
                break;
            }
            number += c;
        }
        ::close(pipe[0]);
        if (number.find('\n') == std::string::npos || number.size() < 2) {
            End();
            return "Xvfb told no display number";
        }
        name_ = ":" + number.substr(0, number.find('\n'));
        return {};
    }

    // The DISPLAY value, such as ":3".
    const std::string& Name() const { return name_; }

    // Ends the server, as a display that goes away, and waits for its end.
    void End()
    {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};
