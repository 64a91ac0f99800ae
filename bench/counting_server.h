/*
 * The constructor binds a loopback listener on a port the kernel picks, publishes it in port, then
 * starts a thread running Run. Run waits on epoll with a 100 ms timeout and hands the listener to
 * Accept and every other descriptor to Read. It checks connection ages between waits. The
 * counters, the gap list and the connection map are shared under one mutex with callers of Take
 * and ResetGaps. The destructor stops and joins that thread before freeing what is left.
 */
#pragma once

// The counting sink both generators send to: a server on its own thread that counts the lines and bytes
// of every connection and notes, per connection, when each burst of lines begins (a read after at least
// 300 ms of silence). Given a TLS context, it takes TLS connections, counts their plaintext and their
// handshakes, resumed ones apart. Given an age, it ends every connection once it is that old: a TLS one
// with a close notification, then its side of the connection, reading on until the client's end.
#include "bench_tls.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

class TCountingServer
{
public:
    // An age of 0 or less never ends a connection. Seconds are converted to a steady_clock
    // duration once here.
    explicit TCountingServer(SSL_CTX* tls = nullptr, double closeAtAgeSecs = 0)
        : tlsContext(tls), closeAtAge(std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(closeAtAgeSecs)))
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The address's port stays 0 from its zero initialisation, so the kernel picks a free one,
        // which is read back below.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 4096);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        // Started last, so listener, port and the options are set before Run reads them.
        thread = std::thread([this] { Run(); });
    }

    ~TCountingServer()
    {
        // Run sees the flag at its next loop turn, within about one 100 ms wait. The connections
        // are freed only after the join, when no other thread touches them.
        stop = true;
        thread.join();
        for (const auto& [fd, connection] : connections) {
            SSL_free(connection.ssl);
            ::close(fd);
        }
        ::close(listener);
    }

    TCountingServer(const TCountingServer&) = delete;
    TCountingServer& operator=(const TCountingServer&) = delete;

    struct TStats
    {
        long long Lines = 0;
        long long Bytes = 0;
        int Connections = 0;
        int Handshakes = 0;
        int ResumedHandshakes = 0;
        std::vector<double> BurstGapsMs; // between consecutive bursts of one connection
    };

    // Lines, bytes and handshakes are running totals. Connections counts only those open now. The
    // gaps are moved out, so each call returns only those noted since the previous Take or
    // ResetGaps.
    TStats Take()
    {
        std::lock_guard lock(mutex);
        TStats stats;
        stats.Lines = lines;
        stats.Bytes = bytes;
        stats.Connections = static_cast<int>(connections.size());
        stats.Handshakes = handshakes;
        stats.ResumedHandshakes = resumedHandshakes;
        stats.BurstGapsMs.swap(gaps);
        return stats;
    }

    void ResetGaps()
    {
        std::lock_guard lock(mutex);
        gaps.clear();
    }

    unsigned short port = 0;

private:
    // A zero lastRead or burstStart means not yet seen.
    struct TConnection
    {
        Clock::time_point lastRead{};
        Clock::time_point burstStart{};
        Clock::time_point accepted = Clock::now();
        SSL* ssl = nullptr;
        bool handshakeCounted = false;
        bool closing = false;
    };

    void Run()
    {
        const int poller = epoll_create1(EPOLL_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = listener;
        epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
        std::vector<epoll_event> ready(512);
        std::vector<char> buffer(1 << 16);
        Clock::time_point nextAgeCheck = Clock::now();
        while (!stop) {
            // When ages are enforced, the check runs at most every 100 ms.
            if (closeAtAge > Clock::duration::zero() && Clock::now() >= nextAgeCheck) {
                nextAgeCheck = Clock::now() + std::chrono::milliseconds(100);
                CloseTheOld();
            }
            const int count = epoll_wait(poller, ready.data(), static_cast<int>(ready.size()), 100);
            for (int n = 0; n < count; ++n) {
                const int fd = ready[static_cast<std::size_t>(n)].data.fd;
                if (fd == listener) {
                    Accept(poller);
                } else {
                    Read(poller, fd, buffer);
                }
            }
        }
        ::close(poller);
    }

    void Accept(int poller)
    {
        // Accepts until accept4 fails, normally with EAGAIN on the non-blocking listener, so one
        // wakeup takes the whole backlog.
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
            // Taken because Take reads the map's size from another thread.
            std::lock_guard lock(mutex);
            connections[fd] = TConnection{};
            if (tlsContext) {
                connections[fd].ssl = AcceptBenchSession(tlsContext, fd);
            }
        }
    }

    void Read(int poller, int fd, std::vector<char>& buffer)
    {
        long long found = 0;
        long long taken = 0;
        ssize_t count = 0;
        // Only this thread changes the connections, so it may look one up without the lock.
        SSL* ssl = connections[fd].ssl;
        // Reads until nothing more is there, so one readiness drains the socket. A TLS session's
        // need for more data ends the loop as EAGAIN.
        while ((count = ssl ? ReadBenchSession(ssl, buffer.data(), static_cast<int>(buffer.size()))
                            : ::read(fd, buffer.data(), buffer.size())) > 0) {
            // Lines are counted by their newline, so a line split across two reads counts once,
            // when its end arrives.
            found += std::count(buffer.begin(), buffer.begin() + count, '\n');
            taken += count;
        }
        // The end of the stream or a close notification gives 0. Any error other than EAGAIN,
        // including the ECONNRESET that TLS failures map to, also ends the connection.
        const bool closed = count == 0 || (count < 0 && errno != EAGAIN);
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mutex);
        lines += found;
        bytes += taken;
        TConnection& connection = connections[fd];
        // Each connection's handshake is counted once, on the first read after it completes.
        if (ssl && !connection.handshakeCounted && SSL_is_init_finished(ssl)) {
            connection.handshakeCounted = true;
            ++handshakes;
            resumedHandshakes += SSL_session_reused(ssl);
        }
        // A first read at 0 ms only sets lastRead. A read at 1000 ms opens a burst. A read at 2000
        // ms notes a gap of 1000 ms and opens the next burst. So the first burst of a connection
        // is never a gap's start.
        if (connection.lastRead != Clock::time_point{} &&
            now - connection.lastRead > std::chrono::milliseconds(300)) {
            if (connection.burstStart != Clock::time_point{}) {
                gaps.push_back(Seconds(now - connection.burstStart) * 1000);
            }
            connection.burstStart = now;
        }
        connection.lastRead = now;
        // Removed from epoll before the close, so the number can be reused by a later accept
        // without a stale registration.
        if (closed) {
            epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
            SSL_free(ssl);
            ::close(fd);
            connections.erase(fd);
        }
    }

    // The closing flag ensures each connection is shut down once. The descriptor stays open and
    // registered, so Read keeps counting what the client still sends and closes it at the client's
    // end.
    void CloseTheOld()
    {
        // With an age of 5 s, a check at 12 s closes the connections accepted before 7 s.
        const Clock::time_point bornBefore = Clock::now() - closeAtAge;
        for (auto& [fd, connection] : connections) {
            if (!connection.closing && connection.accepted < bornBefore) {
                connection.closing = true;
                if (connection.ssl) {
                    SSL_shutdown(connection.ssl);
                    // A shutdown refused (a handshake under way) must not read as a failure of the next read.
                    ERR_clear_error();
                }
                ::shutdown(fd, SHUT_WR);
            }
        }
    }

    int listener = -1;
    SSL_CTX* tlsContext = nullptr;
    Clock::duration closeAtAge{};
    std::thread thread;
    // Atomic because the destructor sets it from another thread while Run polls it.
    std::atomic<bool> stop = false;
    // Guards the counters, the gaps and the connection map's size against Take and ResetGaps.
    std::mutex mutex;
    std::unordered_map<int, TConnection> connections;
    long long lines = 0;
    long long bytes = 0;
    int handshakes = 0;
    int resumedHandshakes = 0;
    std::vector<double> gaps;
};

} // namespace bench
