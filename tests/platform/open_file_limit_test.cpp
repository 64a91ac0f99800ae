/*
 * Tests RaiseOpenFileLimit, expected to lift the soft RLIMIT_NOFILE limit to the hard limit. It
 * also tests OpenFileLimitReached, true only while a ScopedFileLimit leaves no room for another
 * descriptor.
 */
#include "file_limit.h"
#include "platform/open_file_limit.h"

#include <gtest/gtest.h>

namespace {

TEST(OpenFileLimit, StartRaisesTheSoftLimitToTheHardOne)
{
    ScopedFileLimit lowered(64);
    ASSERT_TRUE(lowered.Ok());
    RaiseOpenFileLimit();
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, lowered.HardLimit());
    EXPECT_EQ(now.rlim_max, lowered.HardLimit());
}

TEST(OpenFileLimit, ReachedOnlyWhenNoFileCanBeOpened)
{
    EXPECT_FALSE(OpenFileLimitReached());
    const ScopedFileLimit full(ScopedFileLimit::NextFileRefused());
    ASSERT_TRUE(full.Ok());
    EXPECT_TRUE(OpenFileLimitReached());
}

} // namespace
