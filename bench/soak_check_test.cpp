#include "soak_check.h"

#include <gtest/gtest.h>

namespace {

struct Told
{
    long long session;
    TEngineSession lines;
};

// A channel whose first session took serial numbers 1 to 20 + gapsInFirst, twenty of them received, and
// ended as given with lines waiting unread; after gapAfter missing serial numbers (and a session that the
// sink never saw, when asked) its last session received ten lines, and missed gapAfterLast more.
struct ChannelCase
{
    const char* name;
    TSessionEnd firstEnd;
    long long gapsInFirst;
    long long unread;
    long long gapAfter;
    bool sessionUnseen;
    long long notCounted; // of the missing serial numbers, lines refused rather than counted as sent
    std::vector<Told> told;
    bool passes;
    long long gapAfterLast = 0;
};

void PrintTo(const ChannelCase& given, std::ostream* out)
{
    *out << given.name;
}

class SoakCheckChannel : public ::testing::TestWithParam<ChannelCase>
{
};

TEST_P(SoakCheckChannel, EveryLineCountedIsReceivedLeftUnreadOrToldAndNoSessionIsToldMoreThanItMissed)
{
    const ChannelCase& given = GetParam();
    TSoakSession first{"c", 1, 1, 20 + given.gapsInFirst, 20, given.gapsInFirst};
    first.End = given.firstEnd;
    first.LinesUnread = given.unread;
    const long long lastFirst = first.LastSerial + given.gapAfter + 1;
    const TSoakSession last{"c", given.sessionUnseen ? 3 : 2, lastFirst, lastFirst + 9, 10};
    const long long lastSerial = last.LastSerial + given.gapAfterLast;
    TEngineReport report{lastSerial - given.notCounted, lastSerial, {}};
    for (const Told& told : given.told) {
        report.Sessions[told.session] = told.lines;
    }
    const std::vector<TChannelVerdict> verdicts = CheckChannels({{"c", report}}, {last, first});
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].Passed(), given.passes)
        << "unexplained " << verdicts[0].Unexplained() << ", over-reported " << verdicts[0].OverReported
        << ", refused untold " << verdicts[0].RefusedUntold() << ", unread and told "
        << verdicts[0].Overlap();
}

constexpr TSessionEnd reset = TSessionEnd::Reset;
constexpr TSessionEnd crash = TSessionEnd::Crash;
constexpr TSessionEnd orderly = TSessionEnd::OrderlyClose;
constexpr TSessionEnd byEngine = TSessionEnd::ClosedByEngine;

INSTANTIATE_TEST_SUITE_P(
    Sessions, SoakCheckChannel,
    ::testing::Values(
        ChannelCase{"unread and told fill a reset's gap", reset, 0, 5, 15, false, 0, {{1, {10, 0}}}, true},
        ChannelCase{"lost at a reset without a word", reset, 0, 5, 15, false, 0, {{1, {5, 0}}}, false},
        ChannelCase{"left unread at a crash", crash, 0, 8, 8, false, 0, {}, true},
        ChannelCase{"told of lines received", byEngine, 0, 0, 0, false, 0, {{2, {10, 0}}}, false},
        ChannelCase{"a surplus hides a loss", orderly, 0, 0, 10, false, 0, {{2, {10, 0}}}, false},
        ChannelCase{"refused while stalled, told", reset, 5, 0, 0, false, 5, {{1, {0, 5}}}, true},
        ChannelCase{"lost inside a session", reset, 5, 0, 0, false, 0, {}, false},
        ChannelCase{"refused at once after a drop", reset, 0, 0, 10, false, 10, {}, true},
        ChannelCase{"told refused but counted", reset, 0, 0, 10, false, 0, {{1, {0, 10}}}, false},
        ChannelCase{"a session unseen, told", orderly, 0, 0, 10, true, 0, {{2, {10, 0}}}, true},
        ChannelCase{"a session unseen, lost", orderly, 0, 0, 10, true, 0, {}, false},
        // The sink's system held lines it had not acknowledged yet when it crashed: unread and told both.
        ChannelCase{"left unread and told at a crash", crash, 0, 8, 10, false, 0, {{1, {5, 0}}}, true},
        ChannelCase{"received and told beside unread", crash, 0, 8, 10, false, 0, {{1, {11, 0}}}, false},
        ChannelCase{"missed and untold beside unread", crash, 0, 8, 10, false, 0, {{1, {1, 0}}}, false},
        ChannelCase{
            "another session's overlap hides no loss", crash, 0, 8, 10, false, 0, {{1, {3, 0}}}, false, 1}));

TEST(SoakCheck, LinesBothLeftUnreadAndToldAreCountedOnce)
{
    // The last ten lines missed at a crash: eight waiting unread, five told, so three of them were both.
    TSoakSession first{"c", 1, 1, 10, 10};
    first.End = TSessionEnd::Crash;
    first.LinesUnread = 8;
    const TChannelVerdict verdict = CheckChannels({{"c", {20, 20, {{1, {5, 0}}}}}}, {first})[0];
    EXPECT_TRUE(verdict.Passed());
    EXPECT_EQ(verdict.Overlap(), 3);
    EXPECT_EQ(verdict.Unexplained(), 0);
}

TEST(SoakCheck, ASessionTheSinkNeverSawBeforeItsFirstIsPutBeforeIt)
{
    // Session 1 connected and was crashed unread; its lines were told. Told of more, it fails.
    const TSoakSession second{"c", 2, 11, 20, 10};
    for (const long long told : {10LL, 11LL}) {
        TEngineReport report{20, 20, {{1, {told, 0}}}};
        EXPECT_EQ(CheckChannels({{"c", report}}, {second})[0].Passed(), told == 10) << told << " told";
    }
}

TEST(SoakCheck, LinesOfAChannelTheEngineDidNotReportAreGarbled)
{
    const std::vector<TChannelVerdict> verdicts = CheckChannels(
        {{"b", {10, 10, {}}}}, {TSoakSession{"a", 1, 1, 5, 5}, TSoakSession{"b", 1, 1, 10, 10}});
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_FALSE(verdicts[0].Passed());
    EXPECT_TRUE(verdicts[1].Passed());
}

} // namespace
