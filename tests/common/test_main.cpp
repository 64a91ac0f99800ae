#include "platform/desktop/application_events.h"

#include <gtest/gtest.h>

// Every test program owns one application object of the program's own kind, so that tests may use
// sockets, timers and widgets on the main thread exactly as the program does.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplicationEvents app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
