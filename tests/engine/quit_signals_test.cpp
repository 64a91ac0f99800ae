/*
 * Checks that TQuitSignals turns SIGTERM, SIGINT and SIGHUP raised in the process into
 * quitRequested emissions. They must arrive later on the event loop, one per signal and in the
 * order raised.
 */
#include "engine/quit_signals.h"
#include "wait_until.h"

#include <csignal>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(QuitSignals, TermIntAndHupBecomeOneSignalEachOnTheEventLoop)
{
    TQuitSignals quitSignals;
    std::vector<int> received;
    QObject::connect(&quitSignals, &TQuitSignals::quitRequested,
                     [&received](int signalNumber) { received.push_back(signalNumber); });
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(::raise(signalNumber), 0);
    }
    EXPECT_TRUE(received.empty()) << "nothing runs inside the signal handler";
    ASSERT_TRUE(waitUntil([&received] { return received.size() == 3; }));
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
}

} // namespace
