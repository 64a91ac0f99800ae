#pragma once

#include "ipstream/ip_strm_log.h"
#include "netpack/ping_thread.h"
#include "wait_until.h"

#include <atomic>

// Lets a test choose whether pinged hosts answer. Every ping still goes out as an ICMP echo; a host that
// does not answer is one whose reply is given no time to arrive.
class PingSeam
{
public:
    PingSeam() { SetPingEcho(&echo); }
    ~PingSeam()
    {
        waitUntil([] { return TPingThread::Running() == 0; });
        SetPingEcho(nullptr);
        answering = true;
    }
    PingSeam(const PingSeam&) = delete;
    PingSeam& operator=(const PingSeam&) = delete;

    void hostsAnswer(bool value) { answering = value; }

private:
    static TPingResult echo(const TPingRequest& request)
    {
        TPingRequest sent = request;
        if (!answering) {
            sent.Timeout = 0;
        }
        return IcmpEcho(sent);
    }

    static inline std::atomic<bool> answering{true};
};

// Lets the retry timer of entry 0 fire now instead of after its interval.
inline void fireRetryTimer(TIpStrmLog& session)
{
    TNetTimer* timer = session.GetChanInfo(0).RetryTimer;
    timer->OnTimer(timer);
}
