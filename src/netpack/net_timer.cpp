/*
 * Keeps a Qt timer running only while enabled with a positive interval, restarting it on each
 * change.
 */
#include "netpack/net_timer.h"

#include <QTimerEvent>

void TNetTimer::SetInterval(int msecs)
{
    if (msecs == interval) {
        return;
    }
    interval = msecs;
    restart();
}

void TNetTimer::SetEnabled(bool value)
{
    if (value == enabled) {
        return;
    }
    enabled = value;
    restart();
}

void TNetTimer::restart()
{
    if (timerId != 0) {
        killTimer(timerId);
        timerId = 0;
    }
    if (enabled && interval > 0) {
        timerId = startTimer(interval, Qt::PreciseTimer);
    }
}

void TNetTimer::timerEvent(QTimerEvent* event)
{
    // Events of timers started elsewhere on this object go to the base class.
    if (event->timerId() != timerId) {
        QObject::timerEvent(event);
        return;
    }
    if (OnTimer) {
        OnTimer(this);
    }
}
