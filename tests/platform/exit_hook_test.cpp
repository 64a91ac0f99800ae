/*
 * Tests TExitHook, which runs a task when the process calls exit() while the hook is alive, with a
 * time bound on the task. The death tests run each case in a child process and check its exit code
 * and what it wrote to stderr. The last test calls RunBounded directly.
 */
#include "platform/desktop/exit_hook.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Uses the unbuffered write() so the text reaches stderr while exit() is under way; the byte count
// is deliberately ignored.
void Say(const char* text)
{
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
}

// Each case runs in a child process of its own, which it ends through exit().
class ExitHookDeathTest : public ::testing::Test
{
protected:
    // The threadsafe style re-runs the test binary for each death test instead of only forking, so
    // threads started by the hook begin in a fresh process.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ExitHookDeathTest, RunsTheTaskAtExitWhileTheStackStillLives)
{
    EXPECT_EXIT(
        {
            const int onStack = 7;
            const TExitHook hook(
                [&onStack] { Say(onStack == 7 ? "task ran, stack alive\n" : "stack gone\n"); }, 10s);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "task ran, stack alive");
}

TEST_F(ExitHookDeathTest, ATaskPastItsBoundEndsTheProcessWithCode1)
{
    EXPECT_EXIT(
        {
            const TExitHook hook([] { std::this_thread::sleep_for(60s); }, 300ms);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "did not finish within 300 ms");
}

// A task that runs would end the process with code 9.
TEST_F(ExitHookDeathTest, NothingRunsAfterTheHookIsGoneOrOnAnotherThreadsExit)
{
    EXPECT_EXIT(
        {
            {
                const TExitHook hook([] { ::_exit(9); }, 10s);
            }
            std::exit(5);
        },
        ::testing::ExitedWithCode(5), "");
    // The hook's task must not run when a different thread calls exit(), so the child ends with
    // code 4 rather than 9.
    EXPECT_EXIT(
        {
            const TExitHook hook([] { ::_exit(9); }, 10s);
            std::thread([] { std::exit(4); }).join();
        },
        ::testing::ExitedWithCode(4), "");
}

TEST(ExitHook, TaskRunsOnceWithinItsBound)
{
    int runs = 0;
    TExitHook hook([&runs] { ++runs; }, 5s);
    hook.RunBounded();
    EXPECT_EQ(runs, 1);
    TExitHook failing([] { throw 1; }, 5s);
    failing.RunBounded(); // nothing escapes
}

} // namespace
