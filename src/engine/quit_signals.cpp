/*
 * Carries quit signals into the event loop through a socket pair. The handler writes the signal
 * number as a byte to one end. A notifier on the other end calls Drain, which emits quitRequested
 * once per byte.
 */
#include "engine/quit_signals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int QuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
int signalPipe[2] = {-1, -1};

extern "C" void OnQuitSignal(int signalNumber)
{
    // Saved and restored because write can change errno under the code the signal interrupted.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

TQuitSignals::TQuitSignals(QObject* parent) : QObject(parent)
{
    // The sockets are non-blocking, so the handler's write never stalls and Drain's loop ends when
    // no byte is left. When this fails no handler is installed, and the signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        return;
    }
    notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TQuitSignals::Drain);
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : QuitSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

TQuitSignals::~TQuitSignals()
{
    // The default actions come back before the sockets close, so no handler writes to a closed
    // descriptor.
    for (const int signalNumber : QuitSignals) {
        std::signal(signalNumber, SIG_DFL);
    }
    delete notifier_;
    for (int& fd : signalPipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

void TQuitSignals::Drain()
{
    unsigned char byte = 0;
    while (::read(signalPipe[1], &byte, 1) == 1) {
        emit quitRequested(byte);
    }
}
