#pragma once

#include <chrono>
#include <functional>

// Runs a task when the process leaves through exit() on the thread that made the hook, while the hook
// lives. Qt's xcb platform calls exit(1) once the connection to the X server breaks ("The X11 connection
// broke"), and its Wayland platform when the compositor goes away: no window is closed and no event loop
// returns, so nothing else of the program runs at that end.
//
// The task runs among the exit handlers, before the process's exit handlers that were registered before
// the hook's first making, and while every object on the thread's stack still lives. It must not process
// events: the broken connection would call exit() again. It has the bound to finish; past it, the
// process ends at once with exit code 1. An exit() on another thread, a second one, or one after the
// hook is gone runs nothing. One hook at a time; it is made and destroyed on the same thread.
class TExitHook
{
public:
    TExitHook(std::function<void()> task, std::chrono::milliseconds bound);
    ~TExitHook();
    TExitHook(const TExitHook&) = delete;
    TExitHook& operator=(const TExitHook&) = delete;

    // Runs the task, at most within the bound; the exit handler's part, open for tests.
    void RunBounded();

private:
    std::function<void()> task_;
    std::chrono::milliseconds bound_;
};
