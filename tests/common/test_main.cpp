#include <QApplication>
#include <gtest/gtest.h>

// Every test program owns one application object, so that tests may use sockets, timers and widgets
// on the main thread exactly as the program does.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
