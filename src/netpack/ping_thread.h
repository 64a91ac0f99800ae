#pragma once

#include "netpack/icmp_echo.h"
#include "netpack/net_wnd_control.h"

#include <QPointer>
#include <functional>

// One ICMP echo in a worker thread. Fill Request, set OnTerminate and Start: OnTerminate gets the result
// on the main thread, after which the object frees itself. OnTerminate is called only while the receiver
// given at creation lives, so a receiver destroyed while the echo runs is never touched.
class TPingThread : public TNetWndControl
{
    Q_OBJECT

public:
    using TPingDoneEvent = std::function<void(TPingThread* sender)>;

    explicit TPingThread(QObject* receiver);

    int PingId = 0;
    TPingRequest Request;
    TPingDoneEvent OnTerminate;

    // Hands a copy of Request to a worker; a second call does nothing.
    void Start();
    // Valid from OnTerminate on.
    const TPingResult& Result() const { return result; }

    // Echoes started whose result has not come back to the main thread yet.
    static int Running();

private:
    void finish(const TPingResult& outcome);

    QPointer<QObject> receiver;
    TPingResult result;
    bool started = false;
};

// Test seam: the echo every ping runs in its worker; nullptr restores IcmpEcho.
using TPingEcho = TPingResult (*)(const TPingRequest& request);
void SetPingEcho(TPingEcho echo);
