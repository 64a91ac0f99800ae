#include "soak_check.h"

#include <gtest/gtest.h>

namespace {

constexpr long long linesPerSend = 10;

// A channel whose first session (serial numbers 1 to 20) ended as given, and whose second session took
// ten lines from serial number 21 + missing on.
struct GapCase
{
    const char* name;
    TSessionEnd firstEnd;
    long long linesUnread; // at the crash
    long long missing;
    long long counted; // of the missing, counted as sent
    bool passes;
};

void PrintTo(const GapCase& given, std::ostream* out)
{
    *out << given.name;
}

class SoakCheckGaps : public ::testing::TestWithParam<GapCase>
{
};

TEST_P(SoakCheckGaps, ADropLosesWhatTheSinkLeftUnreadAndOneSendAtMost)
{
    const GapCase& given = GetParam();
    TSoakSession first{"c", 1, 1, 20, 20};
    first.End = given.firstEnd;
    first.LinesUnread = given.linesUnread;
    const long long lastSerial = 30 + given.missing;
    const TSoakSession second{"c", 2, 21 + given.missing, lastSerial, 10};
    const long long sent = lastSerial - given.missing + given.counted;
    const std::vector<TChannelVerdict> verdicts = CheckChannels(
        {{"c", {sent, lastSerial}}}, {first, second}, given.firstEnd == TSessionEnd::Crash, linesPerSend);
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].Passed(), given.passes) << "lost " << verdicts[0].Lost();
}

INSTANTIATE_TEST_SUITE_P(
    Drops, SoakCheckGaps,
    ::testing::Values(GapCase{"refused after an orderly close", TSessionEnd::OrderlyClose, 0, 10, 0, true},
                      GapCase{"a send lost at an orderly close", TSessionEnd::OrderlyClose, 0, 20, 10, false},
                      GapCase{"refused after a reset", TSessionEnd::Reset, 0, 20, 0, true},
                      GapCase{"a send on its way at a reset", TSessionEnd::Reset, 0, 20, 10, true},
                      GapCase{"two sends lost at a reset", TSessionEnd::Reset, 0, 20, 20, false},
                      GapCase{"unread at a crash", TSessionEnd::Crash, 30, 30, 30, true},
                      GapCase{"a send on its way besides the unread", TSessionEnd::Crash, 3, 30, 13, true},
                      GapCase{"more than that at a crash", TSessionEnd::Crash, 3, 30, 23, false}));

TEST(SoakCheck, ASessionTheSinkNeverIdentifiedBeforeACrashIsADropOfOneSend)
{
    // Session 2 connected after session 1 had closed and was reset by the crash before the sink read a
    // line of it (or was still waiting at the listener); its lines were counted as sent.
    TSoakSession first{"c", 1, 1, 20, 20};
    first.End = TSessionEnd::OrderlyClose;
    struct Case
    {
        long long missing;
        long long counted;
        bool crashed;
        bool passes;
    };
    for (const Case& c : {Case{10, 10, true, true}, Case{20, 20, true, false}, Case{20, 10, true, true},
                          Case{10, 10, false, false}, Case{10, 0, false, true}}) {
        const TSoakSession third{"c", 3, 21 + c.missing, 30 + c.missing, 10};
        const long long lastSerial = 30 + c.missing;
        const std::vector<TChannelVerdict> verdicts =
            CheckChannels({{"c", {lastSerial - c.missing + c.counted, lastSerial}}}, {first, third},
                          c.crashed, linesPerSend);
        EXPECT_EQ(verdicts[0].Passed(), c.passes) << c.missing << " missing, " << c.counted << " counted";
    }
}

TEST(SoakCheck, LinesLostAtTheEnginesOwnCloseAreExplainedOnlyByItsLog)
{
    // Session 1 was reset and the lines after it refused; session 2 ended at the engine's stop, where ten
    // lines counted as sent never went out.
    TSoakSession first{"c", 1, 1, 20, 20};
    first.End = TSessionEnd::Reset;
    TSoakSession second{"c", 2, 31, 40, 10};
    second.End = TSessionEnd::ClosedByEngine;
    for (const long long told : {0LL, 10LL}) {
        TEngineReport report{40, 50, told};
        const std::vector<TChannelVerdict> verdicts =
            CheckChannels({{"c", report}}, {first, second}, false, linesPerSend);
        EXPECT_EQ(verdicts[0].Passed(), told == 10) << told << " told as not delivered";
    }
}

TEST(SoakCheck, FewDropsCatchASendOnItsWay)
{
    struct Case
    {
        int drops;
        int lostASend;
        bool few;
    };
    for (const Case& c : {Case{100, 2, true}, Case{100, 3, false}, Case{1000, 10, true},
                          Case{1000, 11, false}, Case{1000, 400, false}}) {
        // One channel per drop; a channel whose drop caught a send lost its ten lines.
        std::vector<TChannelVerdict> verdicts(static_cast<std::size_t>(c.drops));
        for (int index = 0; index < c.drops; ++index) {
            TChannelVerdict& verdict = verdicts[static_cast<std::size_t>(index)];
            verdict.Drops = 1;
            verdict.MayBeOnTheirWay = linesPerSend;
            verdict.Sent = 100;
            verdict.Received = index < c.lostASend ? 100 - linesPerSend : 100;
        }
        const TSendsOnTheirWay count = CountSendsOnTheirWay(verdicts, linesPerSend);
        EXPECT_EQ(count.Sends, c.lostASend);
        EXPECT_EQ(count.Few(), c.few) << c.lostASend << " of " << c.drops;
    }
}

} // namespace
