#include "platform/service/stop_signals.h"

#include <csignal>
#include <initializer_list>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t StopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&set, signalNumber);
    }
    return set;
}

} // namespace

TStopSignals::TStopSignals()
{
    const sigset_t set = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

// The signals stay held back: one that comes while the program ends must not kill it half way.
TStopSignals::~TStopSignals()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool TStopSignals::Take()
{
    bool taken = false;
    signalfd_siginfo info{};
    while (fd_ >= 0 && ::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        taken = true;
    }
    return taken;
}
