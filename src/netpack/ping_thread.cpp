#include "netpack/ping_thread.h"

#include "netpack/socket_errors.h"
#include "platform/open_file_limit.h"

#include <QThreadPool>
#include <atomic>

namespace {

std::atomic<TPingEcho> g_echo{nullptr};
std::atomic<int> g_running{0};

// Echoes mostly wait, so many may run at once; the pool joins the last ones when the program ends.
class TPingPool : public QThreadPool
{
public:
    TPingPool()
    {
        setMaxThreadCount(1024);
        setStackSize(512 * 1024);
    }
};

QThreadPool& pingPool()
{
    static TPingPool pool;
    return pool;
}

} // namespace

TPingThread::TPingThread(QObject* receiver) : receiver(receiver)
{
}

void TPingThread::Start()
{
    if (started) {
        return;
    }
    started = true;
    ++g_running;
    if (OpenFileLimitReached()) {
        // The echo could get no socket, and a new worker no descriptor for its event loop, which the
        // system's event library takes as fatal.
        TPingResult refused;
        refused.ErrCode = sockErrTooManyOpenFiles;
        QMetaObject::invokeMethod(
            this, [this, refused] { finish(refused); }, Qt::QueuedConnection);
        return;
    }
    pingPool().start([this, request = Request] {
        const TPingEcho echo = g_echo.load();
        const TPingResult outcome = echo ? echo(request) : IcmpEcho(request);
        // Only this call frees the object, so it is still there to receive the result.
        QMetaObject::invokeMethod(
            this, [this, outcome] { finish(outcome); }, Qt::QueuedConnection);
    });
}

void TPingThread::finish(const TPingResult& outcome)
{
    result = outcome;
    --g_running;
    deleteLater();
    if (receiver && OnTerminate) {
        OnTerminate(this);
    }
}

int TPingThread::Running()
{
    return g_running.load();
}

void SetPingEcho(TPingEcho echo)
{
    g_echo = echo;
}
