/*
 * Checks the tick trigger helpers on a fake clock. The fixture installs a clock that returns its
 * own now field in milliseconds, so a test can move time by changing the field, and TearDown
 * removes that clock again. The last test uses the real clock and checks only that it advances.
 */
#include "netpack/tick_triggers.h"

#include <gtest/gtest.h>

namespace {

class TickTriggersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTriggerClock([this] { return now; });
    }
    void TearDown() override { SetTriggerClock({}); }

    std::int64_t now = 1'000'000;
};

TEST_F(TickTriggersTest, NowFollowsTheClockAndAddsTime)
{
    EXPECT_EQ(TriggerNow(), 1'000'000);
    EXPECT_EQ(TriggerNowPlusMsecs(250), 1'000'250);
    EXPECT_EQ(TriggerNowPlusSecs(5), 1'005'000);
    // 60 minutes is 3,600,000 ms.
    EXPECT_EQ(TriggerNowPlusMins(60), 1'000'000 + 3'600'000);
    now += 40;
    EXPECT_EQ(TriggerNow(), 1'000'040);
}

TEST_F(TickTriggersTest, AddingToAnAtOnceOrDisabledTriggerGivesNow)
{
    // A trigger that is due at once, or one that is disabled, has no time of its own, so adding to
    // it starts from now.
    EXPECT_EQ(TriggerAddMsecs(TriggerImmediate, 1000), now);
    EXPECT_EQ(TriggerAddMsecs(TriggerDisabled, 1000), now);
    EXPECT_EQ(TriggerAddSecs(TriggerDisabled, 5), now);
    // An ordinary trigger keeps its phase, even one that lies in the past.
    EXPECT_EQ(TriggerAddMsecs(900'000, 1000), 901'000);
    EXPECT_EQ(TriggerAddSecs(now, 5), now + 5000);
}

TEST_F(TickTriggersTest, ReachedOnlyFromItsTickOn)
{
    const TTickTrigger trigger = TriggerNowPlusMsecs(500);
    EXPECT_FALSE(TriggerReached(trigger));
    now += 499;
    EXPECT_FALSE(TriggerReached(trigger));
    now += 1;
    EXPECT_TRUE(TriggerReached(trigger));
    EXPECT_TRUE(TriggerReached(TriggerImmediate));
    EXPECT_FALSE(TriggerReached(TriggerDisabled));
    // The two special values sit at the top of the range, and ordinary triggers must stay below
    // them.
    EXPECT_EQ(TriggerDisabled, INT64_MAX);
    EXPECT_EQ(TriggerImmediate, INT64_MAX - 1);
}

TEST_F(TickTriggersTest, HugeAdditionsNeverBecomeSpecialValues)
{
    // INT64_MAX minutes cannot fit in milliseconds, and the result must still come out below
    // TriggerImmediate instead of wrapping or landing on a special value.
    EXPECT_LT(TriggerNowPlusMins(INT64_MAX), TriggerImmediate);
    EXPECT_LT(TriggerAddMsecs(TriggerImmediate - 2, 100), TriggerImmediate);
    // INT64_MAX / 2 seconds also overflows when converted to milliseconds, and the trigger must
    // still lie in the future.
    EXPECT_FALSE(TriggerReached(TriggerNowPlusSecs(INT64_MAX / 2)));
}

TEST(TickTriggersClock, MonotonicClockAdvances)
{
    // Plain TEST, so no fake clock is installed and TriggerNow reads the real clock.
    const TTickTrigger first = TriggerNow();
    EXPECT_FALSE(TriggerReached(TriggerNowPlusSecs(3600)));
    EXPECT_GE(TriggerNow(), first);
    EXPECT_TRUE(TriggerReached(first));
}

} // namespace
