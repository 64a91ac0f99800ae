#include "helpers/tick_targets.h"

#include "platform/exception.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

std::atomic<TickSource> g_tickSource{nullptr};
std::atomic<bool> g_terminating{false};

std::uint32_t MonotonicMsecs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint32_t(std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec) / 1000000);
}

// Notices the quit request on its way to the application, before any event loop has returned.
class QuitWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Quit) {
            g_terminating = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

void WatchForQuit()
{
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new QuitWatcher(app));
}

} // namespace

// Runs inside the application object's constructor, so no quit can pass unseen.
Q_COREAPP_STARTUP_FUNCTION(WatchForQuit)

// The wait reacts to every event as a spinning loop would, without keeping a core busy for seconds.
void WaitForEvents(std::uint32_t msecs)
{
    if (QAbstractEventDispatcher::instance() == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(msecs, 10)));
        return;
    }
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(std::chrono::milliseconds(msecs));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

TTickValue TickNow()
{
    const TickSource source = g_tickSource;
    const std::uint32_t ticks = source != nullptr ? source() : MonotonicMsecs();
    return ticks == TickAtOnce || ticks == TickNever ? 1 : ticks;
}

TTickValue TickPlus(TTickValue start, std::uint32_t msecs)
{
    const std::uint64_t sum = std::uint64_t(start) + msecs;
    return sum < TickNever ? TTickValue(sum) : TTickValue(sum - TickNever);
}

TTickValue TickAfterMsecs(std::int32_t msecs)
{
    return msecs < 0 ? TickAtOnce : TickPlus(TickNow(), std::uint32_t(msecs));
}

TTickValue TickAfterSecs(std::int32_t secs)
{
    if (secs < 0) {
        return TickAtOnce;
    }
    const std::uint64_t msecs = std::uint64_t(secs) * MsecsPerSec;
    if (msecs > 0xFFFFFFFFu) {
        throw EIntOverflow();
    }
    return TickPlus(TickNow(), std::uint32_t(msecs));
}

bool TickReached(TTickValue target)
{
    if (target == TickNever) {
        return false;
    }
    if (target == TickAtOnce) {
        return true;
    }
    return TickNow() - target < 0x80000000u;
}

bool ApplicationTerminating()
{
    return g_terminating || QCoreApplication::closingDown();
}

void SetApplicationTerminating(bool terminating)
{
    g_terminating = terminating;
}

void WaitMsecsPumping(std::int32_t msecs)
{
    if (msecs < 0) {
        throw ERangeError();
    }
    const TTickValue target = TickAfterMsecs(msecs);
    for (;;) {
        QCoreApplication::processEvents();
        if (ApplicationTerminating() || TickReached(target)) {
            return;
        }
        // The clock may pass the target after the test above: what is left then counts as nothing. Capped,
        // so that a clock set far off by a test cannot overflow the timer.
        const auto left = static_cast<std::int32_t>(target - TickNow());
        WaitForEvents(static_cast<std::uint32_t>(std::clamp(left, 0, 1000)));
    }
}

void SetTickSource(TickSource source)
{
    g_tickSource = source;
}
