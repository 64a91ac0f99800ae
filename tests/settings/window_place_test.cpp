/*
 * Checks that PlacedOnScreens brings a window rectangle lying partly or wholly off two
 * side-by-side screens back onto them, with its size unchanged.
 */
#include "settings/window_place.h"

#include <gtest/gtest.h>

namespace {

// Two screens side by side: 1280 x 900, and 1920 x 1080 to its right.
const QList<QRect> Screens = {QRect(0, 0, 1280, 900), QRect(1280, 0, 1920, 1080)};

TEST(WindowPlace, APlaceOffTheScreensIsBroughtBackOntoThem)
{
    const struct
    {
        const char* name;
        QRect place;
        // Expected top-left corners: 700 = 900 - 200 lifts the bottom to the first screen's bottom
        // edge, 480 = 1080 - 600 does the same on the second screen, and (480, 300) = (1280 - 800,
        // 900 - 600) sets the far corner at the first screen's bottom-right.
        QPoint expected;
    } cases[] = {
        {"on the first screen", QRect(100, 100, 800, 600), QPoint(100, 100)},
        {"across both screens", QRect(1000, 100, 800, 600), QPoint(1000, 100)},
        {"cut at the left edge", QRect(-95, 105, 990, 590), QPoint(0, 105)},
        {"below the first screen, beside the taller one", QRect(100, 800, 300, 200), QPoint(100, 700)},
        {"cut at the bottom of the second screen", QRect(2000, 900, 800, 600), QPoint(2000, 480)},
        {"off every screen: onto the first", QRect(5000, 5000, 800, 600), QPoint(480, 300)},
        {"larger than the screen: its top-left corner on it", QRect(-50, -50, 2000, 1000), QPoint(0, 0)},
    };
    for (const auto& c : cases) {
        // All cases run in one loop, so this names the failing case.
        SCOPED_TRACE(c.name);
        const QRect placed = PlacedOnScreens(c.place, Screens);
        EXPECT_EQ(placed.topLeft(), c.expected);
        EXPECT_EQ(placed.size(), c.place.size()) << "the size stays";
    }
}

} // namespace
