#include "platform/desktop/exit_hook.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<TExitHook*> g_hook{nullptr};
// Written before the hook is published, read after it is taken.
pthread_t g_owner{};
std::once_flag g_registered;

extern "C" void RunExitHook()
{
    TExitHook* hook = g_hook.load(std::memory_order_acquire);
    // Another thread's exit: the owner thread still runs and owns what the task touches.
    if (hook == nullptr || !pthread_equal(pthread_self(), g_owner)) {
        return;
    }
    // Taken once: a nested exit() from inside the task finds nothing to run.
    if (!g_hook.compare_exchange_strong(hook, nullptr)) {
        return;
    }
    hook->RunBounded();
}

void WriteError(const std::string& text)
{
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

} // namespace

TExitHook::TExitHook(std::function<void()> task, std::chrono::milliseconds bound)
    : task_(std::move(task)), bound_(bound)
{
    g_owner = pthread_self();
    g_hook.store(this, std::memory_order_release);
    std::call_once(g_registered, [] { std::atexit(RunExitHook); });
}

TExitHook::~TExitHook()
{
    TExitHook* self = this;
    g_hook.compare_exchange_strong(self, nullptr);
}

void TExitHook::RunBounded()
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog;
    try {
        watchdog = std::thread([this, &mutex, &finished, &done] {
            std::unique_lock lock(mutex);
            if (!finished.wait_for(lock, bound_, [&done] { return done; })) {
                WriteError("The program's end did not finish within " + std::to_string(bound_.count()) +
                           " ms; it ends without it\n");
                ::_exit(1);
            }
        });
    } catch (const std::exception&) {
        // No thread to bound it: the task runs unbounded rather than not at all.
    }
    try {
        task_();
    } catch (...) {
        // An exit handler lets nothing escape.
    }
    {
        const std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    if (watchdog.joinable()) {
        watchdog.join();
    }
}
