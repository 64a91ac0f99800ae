/*
 * Checks that the timer fires only while it is enabled, that it passes itself to its callback so
 * the Tag can be read, and that it stops firing once disabled.
 */
#include "netpack/net_timer.h"
#include "wait_until.h"

#include <gtest/gtest.h>

namespace {

TEST(NetTimer, FiresWhileEnabledAndCarriesItsTag)
{
    TNetTimer timer;
    timer.Tag = 7;
    timer.SetInterval(10);
    std::vector<int> tags;
    timer.OnTimer = [&](TNetTimer* sender) { tags.push_back(sender->Tag); };
    EXPECT_FALSE(waitUntil([&] { return !tags.empty(); }, 60)) << "a disabled timer never fires";
    timer.SetEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return tags.size() >= 2; }));
    EXPECT_EQ(tags[0], 7);
    timer.SetEnabled(false);
    const std::size_t fired = tags.size();
    // With a 10 ms interval, a 60 ms wait would leave room for several more firings.
    waitUntil([] { return false; }, 60);
    EXPECT_EQ(tags.size(), fired);
}

} // namespace
