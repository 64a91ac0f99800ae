#include "comport/unsent_lines.h"

#include <gtest/gtest.h>

namespace {

// Three lines of 10 bytes written; the driver took some of them and still holds some of those.
TEST(UnsentLines, ALineLosingAnyOfItsBytesIsDropped)
{
    struct Case
    {
        std::uint64_t handed;
        std::uint64_t driverHeld;
        std::int64_t dropped;
    };
    const Case cases[] = {
        {0, 0, 3},   // all still queued
        {30, 0, 0},  // all gone out
        {30, 10, 1}, // the driver holds the last line whole
        {30, 11, 2}, // and the last byte of the line before
        {15, 0, 2},  // the queue holds the second line's tail
        {20, 0, 1},  // a line end falls on the cut
        {25, 6, 2},  // the driver holds the second line's last byte and the third's head
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "handed " << c.handed << ", driver holds " << c.driverHeld);
        TUnsentLines unsent;
        for (int line = 0; line < 3; ++line) {
            unsent.Written(10);
        }
        unsent.Handed(c.handed);
        EXPECT_EQ(unsent.Drop(c.driverHeld), c.dropped);
    }
}

TEST(UnsentLines, LinesThatLeftAreForgottenAndADropStartsAfresh)
{
    TUnsentLines unsent;
    unsent.Written(10);
    unsent.Written(10);
    unsent.Handed(20);
    unsent.DriverHolds(4); // the first line has left
    unsent.Written(10);
    EXPECT_EQ(unsent.Drop(4), 2);

    unsent.Written(7);
    unsent.Handed(3);
    EXPECT_EQ(unsent.Drop(0), 1) << "counted from the drop on";
    EXPECT_EQ(unsent.Drop(0), 0);
}

} // namespace
