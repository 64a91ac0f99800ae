#pragma once

// What the engine benchmarks share: the main thread's CPU time, an event loop run for a while, and an
// application that times every tick of the engine's main timer.
#include "counting_server.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <vector>

namespace bench {

inline double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the event loop as the program does; it sleeps while nothing is due.
inline void RunFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Times every delivery of the main timer's event: one tick of the engine.
class TTimedTicksApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (receiver != MainTimer || event->type() != QEvent::Timer) {
            return QApplication::notify(receiver, event);
        }
        const Clock::time_point start = Clock::now();
        const bool result = QApplication::notify(receiver, event);
        TickMs.push_back(Seconds(Clock::now() - start) * 1000);
        return result;
    }

    // The tick below which the share p (0 to 1) of the ticks lie; 0 without ticks.
    double TickPercentileMs(double p) const
    {
        std::vector<double> sorted = TickMs;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty()
                   ? 0.0
                   : sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * double(sorted.size())))];
    }
    double LongestTickMs() const
    {
        return TickMs.empty() ? 0.0 : *std::max_element(TickMs.begin(), TickMs.end());
    }

    QObject* MainTimer = nullptr;
    std::vector<double> TickMs;
};

} // namespace bench
