#include "netpack/sent_lines.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Lines of varied sizes given, taken and acknowledged a burst at a time, for long enough that the kept
// line ends are moved up many times; the count is held against the lines' own ends.
TEST(SentLines, AcknowledgementsDeliverExactlyTheLinesTheyCoverOverManyBursts)
{
    TSentLines lines;
    std::vector<std::uint64_t> ends;
    std::uint64_t written = 0;
    std::int64_t delivered = 0;
    std::uint64_t acked = 0;
    for (int burst = 0; burst < 300; ++burst) {
        const int count = 1 + (burst * 37) % 90;
        for (int line = 0; line < count; ++line) {
            const std::uint64_t size = 1 + static_cast<std::uint64_t>((burst + line * 13) % 200);
            lines.Queued(size);
            lines.EndLine();
            written += size;
            ends.push_back(written);
        }
        lines.Taken(written - lines.TakenBytes());
        // The peer lags by a share of a burst that ends mid-line now and then.
        acked = std::max(acked, written - (written - acked) * (burst % 4) / 4 - (burst % 3));
        lines.Acked(acked);
        delivered += lines.TakeDelivered();
        std::int64_t covered = 0;
        for (const std::uint64_t end : ends) {
            covered += end <= acked ? 1 : 0;
        }
        ASSERT_EQ(delivered, covered) << "burst " << burst;
    }
    const std::uint64_t last = acked + 5;
    std::int64_t lost = 0;
    for (const std::uint64_t end : ends) {
        lost += end > last ? 1 : 0;
    }
    EXPECT_EQ(lines.Drop(last), lost) << "a line cut by the last acknowledgement is lost";
    EXPECT_GT(lost, 0);
    EXPECT_EQ(lines.TakeDelivered(), static_cast<std::int64_t>(ends.size()) - delivered - lost);
}

TEST(SentLines, AcknowledgementsBeyondWhatTheSystemTookDeliverNothingMoreAndDropStartsAfresh)
{
    TSentLines lines;
    for (int line = 0; line < 3; ++line) {
        lines.Queued(10);
        lines.EndLine();
    }
    lines.Taken(15);
    lines.Acked(30);
    EXPECT_EQ(lines.TakeDelivered(), 1) << "only the line the system took whole";
    EXPECT_EQ(lines.Drop(30), 2);
    lines.Queued(4);
    lines.EndLine();
    lines.Taken(4);
    lines.Acked(4);
    EXPECT_EQ(lines.TakeDelivered(), 1) << "counting starts at the new connection's first byte";
    EXPECT_EQ(lines.Drop(4), 0);
}

} // namespace
