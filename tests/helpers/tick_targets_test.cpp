/*
 * Checks the 32-bit millisecond tick helpers by swapping in one of the clocks defined here through
 * SetTickSource; these clocks read two shared atomics. TearDown puts the default clock back and
 * clears the terminating flag, so no test leaves its clock or that flag to the next one. The
 * results show that 0 and 0xFFFFFFFF are never given out as a reading: TickPlus adds modulo
 * 2^32−1, and TickReached compares across the wrap as long as the target lies less than 2^31 ms
 * ahead. WaitMsecsPumping runs the Qt event loop while it waits and ends early when the
 * application is terminating.
 */
#include "helpers/tick_targets.h"
#include "platform/exception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>

namespace {

std::atomic<std::uint32_t> g_fixedTicks{0};
std::atomic<std::uint32_t> g_clockOffset{0};

std::uint32_t FixedTicks()
{
    return g_fixedTicks;
}

std::uint32_t SteadyMsecs()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint32_t ShiftedClock()
{
    return SteadyMsecs() + g_clockOffset;
}

// A clock that moves on 7 ms at every reading, as a busy machine may between two readings.
std::uint32_t SteppingClock()
{
    // Gives the value after the step, so the first reading from 1000 is 1007.
    return g_fixedTicks += 7;
}

class TickTargets : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SetTickSource(nullptr);
        SetApplicationTerminating(false);
    }

    static void FixTicksAt(std::uint32_t ticks)
    {
        g_fixedTicks = ticks;
        SetTickSource(&FixedTicks);
    }

    // A running clock that shows `ticks` now.
    static void RunTicksFrom(std::uint32_t ticks)
    {
        // Unsigned subtraction, so the offset wraps as needed and ShiftedClock shows `ticks` now
        // and then runs at the speed of the steady clock.
        g_clockOffset = ticks - SteadyMsecs();
        SetTickSource(&ShiftedClock);
    }
};

} // namespace

TEST_F(TickTargets, ReservedTargetsIgnoreTheClock)
{
    for (std::uint32_t now : {1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu}) {
        FixTicksAt(now);
        EXPECT_TRUE(TickReached(TickAtOnce)) << now;
        EXPECT_FALSE(TickReached(TickNever)) << now;
    }
}

TEST_F(TickTargets, TickNowNeverGivesAReservedValue)
{
    FixTicksAt(0);
    EXPECT_EQ(TickNow(), 1u);
    FixTicksAt(0xFFFFFFFF);
    // Both 0 and 0xFFFFFFFF come out as 1, while 0xFFFFFFFE is an ordinary reading.
    EXPECT_EQ(TickNow(), 1u);
    FixTicksAt(0xFFFFFFFE);
    EXPECT_EQ(TickNow(), 0xFFFFFFFEu);
}

TEST_F(TickTargets, TickPlusCountsOnPastTheTop)
{
    const struct
    {
        std::uint32_t start;
        std::uint32_t msecs;
        std::uint32_t expected;
    } cases[] = {
        {100, 50, 150},
        {0xFFFFFFFF - 10, 20, 10},
        {0xFFFFFFFF - 15, 15, 0}, // exactly the top: due at once
        {0xFFFFFFFF - 16, 15, 0xFFFFFFFE},
        {0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TickPlus(c.start, c.msecs), c.expected) << c.start << " + " << c.msecs;
    }
}

TEST_F(TickTargets, TargetsFromCounts)
{
    FixTicksAt(5000);
    EXPECT_EQ(TickAfterMsecs(-1), TickAtOnce);
    EXPECT_EQ(TickAfterSecs(-1), TickAtOnce);
    EXPECT_EQ(TickAfterMsecs(250), 5250u);
    // 5000 plus 120 × 1000 gives 125000.
    EXPECT_EQ(TickAfterSecs(120), 125000u);
    EXPECT_TRUE(TickReached(TickAfterMsecs(0)));
    EXPECT_FALSE(TickReached(TickAfterMsecs(1)));
    // 4294967 s is 4294967000 ms, which still fits in 32 bits; one more second gives 4294968000,
    // which does not, so TickAfterSecs throws EIntOverflow.
    EXPECT_EQ(TickAfterSecs(4294967), TickPlus(5000, 4294967000u));
    EXPECT_THROW(TickAfterSecs(4294968), EIntOverflow);
}

TEST_F(TickTargets, ReachedInsideOneHalfIsSimplyNowAtOrPastTarget)
{
    FixTicksAt(1000);
    EXPECT_TRUE(TickReached(999));
    EXPECT_TRUE(TickReached(1000));
    EXPECT_FALSE(TickReached(1001));
    EXPECT_FALSE(TickReached(0x7FFFFFFF)); // ahead by less than 2^31
}

TEST_F(TickTargets, ReachedAcrossTheWrapToZero)
{
    // From 0xFFFFFFEB, adding 100 wraps to 80 and adding 10 gives 0xFFFFFFF5, which is the pair
    // the checks below use.
    FixTicksAt(0xFFFFFFFF - 20);
    const TTickValue late = TickAfterMsecs(100);
    const TTickValue soon = TickAfterMsecs(10);
    FixTicksAt(0xFFFFFFFE);
    EXPECT_FALSE(TickReached(late)); // not yet due before the wrap
    FixTicksAt(79);
    EXPECT_FALSE(TickReached(late));
    FixTicksAt(80);
    EXPECT_TRUE(TickReached(late));
    FixTicksAt(5);
    EXPECT_TRUE(TickReached(soon)); // first tested after the wrap
}

TEST_F(TickTargets, ReachedAcrossTheMiddleOfTheRange)
{
    // The target is 0x7FFFFFF6, so the checks straddle 2^31 and show that crossing the middle of
    // the range does not upset the comparison.
    FixTicksAt(0x80000000 - 20);
    const TTickValue target = TickAfterMsecs(10);
    FixTicksAt(0x80000000 - 11);
    EXPECT_FALSE(TickReached(target));
    FixTicksAt(0x80000005);
    EXPECT_TRUE(TickReached(target));
}

TEST_F(TickTargets, WaitRejectsANegativeCount)
{
    EXPECT_THROW(WaitMsecsPumping(-1), ERangeError);
}

TEST_F(TickTargets, WaitProcessesEventsForTheWholeTime)
{
    bool posted = false;
    QMetaObject::invokeMethod(
        qApp, [&posted] { posted = true; }, Qt::QueuedConnection);
    WaitMsecsPumping(0);
    EXPECT_TRUE(posted); // one pass even for 0 ms

    bool timerFired = false;
    QTimer::singleShot(10, qApp, [&timerFired] { timerFired = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    WaitMsecsPumping(60);
    // Allows a millisecond, since the elapsed timer and the tick source are separate clocks.
    EXPECT_GE(elapsed.elapsed(), 59);
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_TRUE(timerFired);
}

TEST_F(TickTargets, WaitEndsOnTimeAcrossBothWrapPoints)
{
    for (std::uint32_t point : {0u, 0x80000000u}) {
        // Starts 20 ms before each point, so the 100 ms wait runs across it.
        RunTicksFrom(point - 20);
        QElapsedTimer elapsed;
        elapsed.start();
        WaitMsecsPumping(100);
        EXPECT_GE(elapsed.elapsed(), 95) << point; // the shifted clock may read up to a tick early
        EXPECT_LT(elapsed.elapsed(), 5000) << point;
    }
}

TEST_F(TickTargets, WaitDoesNotOversleepWhenTheTargetPassesBetweenTwoReadings)
{
    g_fixedTicks = 1000;
    SetTickSource(&SteppingClock);
    QElapsedTimer elapsed;
    elapsed.start();
    // The target is the first reading, 1007, plus 10.
    WaitMsecsPumping(10); // target 1017: not due at 1014, passed by 1021 when the time left is read
    EXPECT_LT(elapsed.elapsed(), 500);
}

TEST_F(TickTargets, WaitReturnsAtOnceWhenTheApplicationIsTerminating)
{
    SetApplicationTerminating(true);
    bool posted = false;
    // Queued before the wait, so it runs only if the wait still processes events once before
    // returning.
    QMetaObject::invokeMethod(
        qApp, [&posted] { posted = true; }, Qt::QueuedConnection);
    QElapsedTimer elapsed;
    elapsed.start();
    WaitMsecsPumping(30000);
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_TRUE(posted);
}

TEST_F(TickTargets, AQuitDuringTheWaitEndsIt)
{
    qint64 waited = -1;
    // Runs the wait inside the event loop that exec starts, so the quit queued for 30 ms later
    // happens during the wait and exec returns once the wait is over.
    QTimer::singleShot(0, qApp, [&waited] {
        QTimer::singleShot(30, qApp, &QCoreApplication::quit);
        QElapsedTimer elapsed;
        elapsed.start();
        WaitMsecsPumping(30000);
        waited = elapsed.elapsed();
    });
    QCoreApplication::exec();
    EXPECT_GE(waited, 0);
    EXPECT_LT(waited, 5000);
    EXPECT_TRUE(ApplicationTerminating());
}
