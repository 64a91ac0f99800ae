/*
 * Tests the send schedule helpers. The fixture makes the trigger clock read its clock member, so
 * each case sets the time it needs.
 */
#include "engine/send_schedule.h"
#include "netpack/tick_triggers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace {

class SendScheduleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda reads the member on every call, so assigning clock in a test moves the time
        // the triggers see.
        SetTriggerClock([this] { return clock; });
    }
    // An empty function is installed so later tests do not read this destroyed fixture's member.
    void TearDown() override { SetTriggerClock({}); }

    std::int64_t clock = 50000;
};

TEST_F(SendScheduleTest, NextTriggerKeepsPhaseAndNeverBursts)
{
    const struct
    {
        const char* name;
        TTickTrigger sendTrg;
        std::int64_t now;
        TTickTrigger expected;
    } cases[] = {
        // A tick that comes late does not stretch the schedule.
        {"late tick", 50000, 50400, 51000},
        {"next send due now", 49400, 50400, 50400},
        // Behind by more than an interval: restart from now instead of catching up.
        {"behind", 49000, 50400, 51400},
        {"far behind", 40000, 50400, 51400},
        // Armed at once: the next send comes a whole interval after the first.
        {"at once", TriggerImmediate, 50400, 51400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock = c.now;
        // For example, a late tick gives 50000 + 1000 = 51000, still after now at 50400, so it is
        // kept. When behind, 49000 + 1000 = 50000 has passed, so the next send is 50400 + 1000 =
        // 51400.
        EXPECT_EQ(NextSendTrigger(c.sendTrg, 1000), c.expected);
    }
}

TEST_F(SendScheduleTest, RandomIntervalIsDrawnForEverySend)
{
    std::mt19937 random(7);
    // A nonzero interval comes back unchanged. Zero draws a fresh value between 1000 and 9999, and
    // over 100 distinct values in 200 draws show that it varies.
    EXPECT_EQ(DrawSendInterval(60000, random), 60000);
    std::set<std::int64_t> drawn;
    for (int n = 0; n < 200; ++n) {
        const std::int64_t interval = DrawSendInterval(0, random);
        ASSERT_GE(interval, 1000);
        ASSERT_LE(interval, 9999);
        drawn.insert(interval);
    }
    EXPECT_GT(drawn.size(), 100u);
}

TEST(RestartGap, DrawnFromLeastUpToOneBelowUpperBound)
{
    std::mt19937 random(11);
    std::set<std::int32_t> drawn;
    for (int n = 0; n < 500; ++n) {
        drawn.insert(DrawRestartGapSecs(5.9, 8.2, random));
    }
    // Bounds 5.9 and 8.2 yield only 5, 6 and 7. Equal bounds of 30 always give 30, and bounds 1
    // and 2 give only 1.
    EXPECT_EQ(drawn, (std::set<std::int32_t>{5, 6, 7}));
    for (int n = 0; n < 20; ++n) {
        ASSERT_EQ(DrawRestartGapSecs(30, 30, random), 30);
    }
    EXPECT_EQ(DrawRestartGapSecs(1, 2, random), 1);
}

TEST(Stagger, StepFollowsNewSessionsPerSecond)
{
    const struct
    {
        double newSessions;
        std::int64_t stepMs;
    } cases[] = {{0, 50}, {500, 50}, {20, 50}, {3, 333}, {200, 5}, {1.9, 1000}, {std::nan(""), 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newSessions);
        EXPECT_EQ(StaggerStepMs(c.newSessions), c.stepMs);
    }
}

} // namespace
