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

TEST(SoakCheck, ASessionTheSinkNeverSawMayLoseNothing)
{
    // Session 2 went by while the sink was down, after session 1 had closed; its lines were counted as sent.
    TSoakSession first{"c", 1, 1, 20, 20};
    first.End = TSessionEnd::OrderlyClose;
    const TSoakSession third{"c", 3, 31, 40, 10};
    const std::vector<TChannelVerdict> counted = CheckChannels({{"c", {40, 40}}}, {first, third}, true, 10);
    EXPECT_FALSE(counted[0].Passed());
    const std::vector<TChannelVerdict> refused = CheckChannels({{"c", {30, 40}}}, {first, third}, true, 10);
    EXPECT_TRUE(refused[0].Passed());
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
