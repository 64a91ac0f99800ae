#include "tcp_figures_hook.h"

#include <atomic>
#include <cstdarg>
#include <dlfcn.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <utility>

// The program's calls of ioctl and getsockopt come here first (the test program's own definitions stand in
// for the C library's), and go on to the next definition, the C library's or a sanitizer's.
namespace {

std::function<void()> pending;
std::atomic<bool> armed{false}; // other threads' calls look at nothing else

void runPending()
{
    if (armed.exchange(false)) {
        std::exchange(pending, nullptr)();
    }
}

} // namespace

void AfterNextTcpFiguresRead(std::function<void()> task)
{
    pending = std::move(task);
    armed = true;
}

extern "C" int ioctl(int descriptor, unsigned long request, ...) noexcept
{
    using TIoctl = int (*)(int, unsigned long, ...);
    static const auto next = reinterpret_cast<TIoctl>(::dlsym(RTLD_NEXT, "ioctl"));
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    const int result = next(descriptor, request, argument);
    if (request == SIOCOUTQ) {
        runPending();
    }
    return result;
}

extern "C" int getsockopt(int descriptor, int level, int option, void* value, socklen_t* length) noexcept
{
    using TGetsockopt = int (*)(int, int, int, void*, socklen_t*);
    static const auto next = reinterpret_cast<TGetsockopt>(::dlsym(RTLD_NEXT, "getsockopt"));
    const int result = next(descriptor, level, option, value, length);
    if (level == IPPROTO_TCP && option == TCP_INFO) {
        runPending();
    }
    return result;
}
