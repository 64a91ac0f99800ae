#pragma once

#include "netpack/net_wnd_control.h"

#include <functional>

// A repeating timer on the owner's thread. It holds no system timer while disabled, so that thousands
// of idle ones cost nothing but their object.
class TNetTimer : public TNetWndControl
{
    Q_OBJECT

public:
    using TTimerEvent = std::function<void(TNetTimer* timer)>;

    explicit TNetTimer(QObject* owner = nullptr) : TNetWndControl(owner) {}

    int Interval() const { return interval; }
    // A new interval counts from now when the timer runs.
    void SetInterval(int msecs);
    bool Enabled() const { return enabled; }
    void SetEnabled(bool value);

    TTimerEvent OnTimer;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void restart();

    int interval = 1000;
    bool enabled = false;
    int timerId = 0;
};
