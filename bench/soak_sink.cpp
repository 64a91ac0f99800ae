#include "soak_sink.h"

#include "bench_tls.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto CrashDownTime = std::chrono::seconds(1);

Clock::duration SecondsOf(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The next close of the socket resets the connection.
void ResetOnClose(int fd)
{
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

// "SOAK <channel> <session> <serial>", anything after it ignored.
bool ParseLine(const std::string& line, std::string& channel, long long& session, long long& serial)
{
    char name[64] = {};
    return std::sscanf(line.c_str(), "SOAK %63s %lld %lld", name, &session, &serial) == 3 &&
           (channel = name, true);
}

} // namespace

TSoakSink::TSoakSink(const TOptions& options) : options_(options), random_(options.Seed)
{
    if (options_.Tls) {
        char folder[] = "/tmp/soak-sink-XXXXXX";
        if (::mkdtemp(folder) == nullptr || (tlsContext_ = MakeBenchServerContext(folder)) == nullptr) {
            throw std::runtime_error("the sink cannot make its TLS certificate");
        }
        certFolder_ = folder;
    }
    poller_ = epoll_create1(EPOLL_CLOEXEC);
    Listen();
    thread_ = std::thread([this] { Run(); });
}

TSoakSink::~TSoakSink()
{
    Finish();
}

void TSoakSink::Listen()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4096) != 0) {
        throw std::runtime_error("the sink cannot listen on its port");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener_;
    epoll_ctl(poller_, EPOLL_CTL_ADD, listener_, &event);
}

TSinkCounts TSoakSink::Counts() const
{
    std::lock_guard lock(mutex_);
    return counts_;
}

std::vector<TSoakSession> TSoakSink::Finish()
{
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    for (auto& [fd, connection] : connections_) {
        SSL_free(connection.Tls);
        ::close(fd);
    }
    connections_.clear();
    SSL_CTX_free(tlsContext_);
    tlsContext_ = nullptr;
    if (!certFolder_.empty()) {
        ::unlink((certFolder_ + "/bench.pem").c_str());
        ::unlink((certFolder_ + "/bench.key").c_str());
        ::rmdir(certFolder_.c_str());
        certFolder_.clear();
    }
    if (listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
    }
    if (poller_ >= 0) {
        ::close(poller_);
        poller_ = -1;
    }
    return sessions_;
}

void TSoakSink::Run()
{
    std::vector<epoll_event> ready(512);
    Clock::time_point nextDrop = Clock::now() + SecondsOf(options_.DropEverySecs);
    Clock::time_point listenAgain{};
    while (!stop_) {
        const int count = epoll_wait(poller_, ready.data(), static_cast<int>(ready.size()), 20);
        for (int n = 0; n < count; ++n) {
            const int fd = ready[static_cast<std::size_t>(n)].data.fd;
            if (fd == listener_) {
                Accept();
                continue;
            }
            const auto found = connections_.find(fd);
            if (found != connections_.end() && !Read(fd, found->second)) {
                Close(fd,
                      found->second.ClosingOrderly ? TSessionEnd::OrderlyClose : TSessionEnd::ClosedByEngine);
            }
        }
        const Clock::time_point now = Clock::now();
        if (listener_ < 0 && now >= listenAgain) {
            Listen();
        }
        if (options_.DropEverySecs > 0 && now >= nextDrop) {
            nextDrop = now + SecondsOf(options_.DropEverySecs);
            ++rounds_;
            if (options_.CrashEveryRounds > 0 && rounds_ % options_.CrashEveryRounds == 0) {
                Crash();
                listenAgain = now + CrashDownTime;
            } else {
                DropRound();
            }
        }
    }
}

void TSoakSink::Accept()
{
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(poller_, EPOLL_CTL_ADD, fd, &event);
        connections_[fd] = TConnection{};
        if (tlsContext_ != nullptr) {
            connections_[fd].Tls = AcceptBenchSession(tlsContext_, fd);
        }
        ++open_;
        std::lock_guard lock(mutex_);
        ++counts_.Connections;
    }
}

bool TSoakSink::Read(int fd, TConnection& connection)
{
    char buffer[65536];
    for (;;) {
        const long count = ReadSome(fd, connection, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno == EAGAIN) {
            return true;
        }
        if (count <= 0) {
            return false;
        }
        connection.Pending.append(buffer, static_cast<std::size_t>(count));
        std::size_t start = 0;
        for (std::size_t end; (end = connection.Pending.find("\r\n", start)) != std::string::npos; start = end + 2) {
            TakeLine(connection, connection.Pending.substr(start, end - start));
        }
        connection.Pending.erase(0, start);
    }
}

void TSoakSink::TakeLine(TConnection& connection, const std::string& line)
{
    if (connection.Session < 0 && !Identify(connection, line)) {
        return; // nothing to tell it by; the checks find the missing line
    }
    std::string channel;
    long long session = 0;
    long long serial = 0;
    const bool parsed = ParseLine(line, channel, session, serial);
    TSoakSession& current = sessions_[static_cast<std::size_t>(connection.Session)];
    if (!parsed || channel != current.Channel || session != current.Session) {
        ++current.Garbled;
        return;
    }
    if (serial > current.LastSerial + 1) {
        current.Gaps += serial - current.LastSerial - 1;
    } else if (serial <= current.LastSerial) {
        ++current.Repeats;
    }
    current.LastSerial = std::max(current.LastSerial, serial);
    ++current.Lines;
}

bool TSoakSink::Identify(TConnection& connection, const std::string& line)
{
    std::string channel;
    long long session = 0;
    long long serial = 0;
    if (!ParseLine(line, channel, session, serial)) {
        return false;
    }
    const auto [found, added] =
        sessionIndex_.emplace(std::pair{channel, session}, static_cast<int>(sessions_.size()));
    if (added) {
        sessions_.push_back(TSoakSession{channel, session, serial, serial - 1});
    } else {
        ++sessions_[static_cast<std::size_t>(found->second)].Garbled; // a session on two connections
    }
    connection.Session = found->second;
    return true;
}

long TSoakSink::ReadSome(int fd, TConnection& connection, char* buffer, int size)
{
    return connection.Tls != nullptr ? ReadBenchSession(connection.Tls, buffer, size)
                                     : static_cast<long>(::read(fd, buffer, static_cast<std::size_t>(size)));
}

std::string TSoakSink::Unread(int fd, int waiting, TConnection& connection, bool& recordCut)
{
    std::string unread = connection.Pending;
    recordCut = false;
    if (connection.Tls != nullptr) {
        char buffer[65536];
        for (long count; (count = ReadBenchSession(connection.Tls, buffer, sizeof buffer)) > 0;) {
            unread.append(buffer, static_cast<std::size_t>(count));
        }
        recordCut = SSL_has_pending(connection.Tls) == 1;
    } else if (waiting > 0) {
        std::string peeked(static_cast<std::size_t>(waiting), '\0');
        const ssize_t count = ::recv(fd, peeked.data(), peeked.size(), MSG_PEEK);
        unread.append(peeked.data(), static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    }
    return unread;
}

long long TSoakSink::CountUnread(int fd, TConnection& connection)
{
    int waiting = 0;
    ioctl(fd, FIONREAD, &waiting);
    const long long bytes = static_cast<long long>(connection.Pending.size()) + waiting;
    bool recordCut = false;
    const std::string unread = Unread(fd, waiting, connection, recordCut);
    const std::size_t firstEnd = unread.find("\r\n");
    if (connection.Session < 0 &&
        (firstEnd == std::string::npos || !Identify(connection, unread.substr(0, firstEnd)))) {
        return bytes;
    }
    long long lines = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = unread.find("\r\n", start)) != std::string::npos; start = end + 2) {
        ++lines;
    }
    // A line whose end had not come yet is lost as well.
    lines += start < unread.size() || recordCut ? 1 : 0;
    sessions_[static_cast<std::size_t>(connection.Session)].LinesUnread += lines;
    return bytes;
}

void TSoakSink::Close(int fd, TSessionEnd end)
{
    const auto found = connections_.find(fd);
    if (found == connections_.end()) {
        return;
    }
    if (found->second.Session >= 0) {
        sessions_[static_cast<std::size_t>(found->second.Session)].End = end;
    }
    SSL_free(found->second.Tls);
    ::close(fd); // which also takes it out of the poller
    connections_.erase(found);
    --open_;
}

void TSoakSink::DropRound()
{
    std::vector<int> candidates;
    for (const auto& [fd, connection] : connections_) {
        // Only connections that told who they are, so that every drop is known by its session.
        if (connection.Session >= 0 && !connection.ClosingOrderly) {
            candidates.push_back(fd);
        }
    }
    std::shuffle(candidates.begin(), candidates.end(), random_);
    const auto share = static_cast<std::size_t>(std::ceil(options_.DropShare * double(candidates.size())));
    candidates.resize(std::min(share, candidates.size()));
    for (const int fd : candidates) {
        TConnection& connection = connections_.at(fd);
        if (nextDropResets_) {
            // What has come is read right before the reset: only what arrives in between is lost.
            ResetOnClose(fd);
            Read(fd, connection);
            Close(fd, TSessionEnd::Reset);
            std::lock_guard lock(mutex_);
            ++counts_.Resets;
        } else {
            ::shutdown(fd, SHUT_WR);
            connection.ClosingOrderly = true;
            std::lock_guard lock(mutex_);
            ++counts_.OrderlyCloses;
        }
        nextDropResets_ = !nextDropResets_;
    }
}

void TSoakSink::Crash()
{
    Accept();
    std::vector<int> fds;
    for (const auto& [fd, connection] : connections_) {
        fds.push_back(fd);
    }
    for (const int fd : fds) {
        ResetOnClose(fd);
    }
    long long unread = 0;
    int silent = 0;
    for (const int fd : fds) {
        TConnection& connection = connections_.at(fd);
        unread += CountUnread(fd, connection);
        silent += connection.Session < 0 ? 1 : 0;
        Close(fd, TSessionEnd::Crash);
    }
    epoll_ctl(poller_, EPOLL_CTL_DEL, listener_, nullptr);
    ::close(listener_);
    listener_ = -1;
    std::lock_guard lock(mutex_);
    ++counts_.Crashes;
    counts_.SilentConnectionsKilled += silent;
    counts_.BytesDroppedUnread += unread;
}
