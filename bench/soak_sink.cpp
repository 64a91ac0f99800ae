/*
 * Runs a loopback sink, optionally over TLS, that reads "SOAK <channel> <session> <serial>" lines
 * and injects faults into the connections: resets, orderly closes, stalls and whole-sink crashes.
 * A background thread (Run) accepts and reads through epoll, keeping one record per channel and
 * session of lines, gaps, repeats and garbled lines. InjectDueFaults, called repeatedly, carries
 * out whatever fault round is due, and EndFaults lets traffic finish undisturbed. turn_ serialises
 * the reader thread with these calls over connections_ and sessions_, while mutex_ guards only
 * counts_. At each reset or crash, the lines still waiting unread are added to their session, so
 * the checker can account for them.
 */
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
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// At most; never more than half a round, so that the round after a crash finds connections to drop.
constexpr double CrashDownSecs = 1;
// A capture program's modest receive buffer (the system doubles it): a stall fills it within seconds.
constexpr int ReceiveBufferBytes = 16384;

// Converts fractional seconds to clock ticks: 0.05 becomes 50 ms.
Clock::duration SecondsOf(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The next close of the socket resets the connection.
void ResetOnClose(int fd)
{
    // Linger on with a zero timeout makes close send a reset and discard what is queued, rather
    // than closing orderly.
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

// "SOAK <channel> <session> <serial>", anything after it ignored.
bool ParseLine(const std::string& line, std::string& channel, long long& session, long long& serial)
{
    // Assigns channel only when all three fields matched.
    char name[64] = {};
    return std::sscanf(line.c_str(), "SOAK %63s %lld %lld", name, &session, &serial) == 3 &&
           (channel = name, true);
}

void WatchForReading(int poller, int fd)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    // Level-triggered, so a socket with bytes still waiting stays ready; the descriptor is its own
    // key in connections_.
    epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
}

// The TLS session goes on from a copy of the bytes: what it decrypts is taken from nothing in the system.
std::string DecryptCopy(SSL* tls, const std::string& bytes)
{
    BIO* copy = BIO_new(BIO_s_mem());
    BIO_write(copy, bytes.data(), static_cast<int>(bytes.size()));
    // Replaces the session's read BIO with the copy, which the session then owns. Both callers
    // close the connection right after, so it never reads from the socket again.
    SSL_set0_rbio(tls, copy);
    std::string plain;
    char buffer[65536];
    for (long count; (count = ReadBenchSession(tls, buffer, sizeof buffer)) > 0;) {
        plain.append(buffer, static_cast<std::size_t>(count));
    }
    return plain;
}

} // namespace

TSoakSink::TSoakSink(const TOptions& options) : options_(options), random_(options.Seed)
{
    if (options_.Tls) {
        char folder[] = "/tmp/soak-sink-XXXXXX";
        // mkdtemp fills in the Xs with a fresh folder, where the certificate and key are written.
        if (::mkdtemp(folder) == nullptr || (tlsContext_ = MakeBenchServerContext(folder)) == nullptr) {
            throw std::runtime_error("the sink cannot make its TLS certificate");
        }
        certFolder_ = folder;
    }
    // The poller must exist before Listen, which registers the listener with it.
    poller_ = epoll_create1(EPOLL_CLOEXEC);
    // Listening before the thread starts means the port is known when the constructor returns.
    Listen();
    thread_ = std::thread([this] { Run(); });
}

TSoakSink::~TSoakSink()
{
    // Finish clears or checks each handle it releases, so running it again after an explicit call
    // does no harm.
    Finish();
}

void TSoakSink::Listen()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Set on the listener before listen, so the accepted sockets inherit the small buffer.
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);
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
    // Keeping the port the system chose means each Listen after a crash binds the same one, and
    // SO_REUSEADDR allows this while old connections linger.
    port_ = ntohs(address.sin_port);
    WatchForReading(poller_, listener_);
}

TSinkCounts TSoakSink::Counts() const
{
    // Gives a copy, so readers on other threads never see counts_ half-updated.
    std::lock_guard lock(mutex_);
    return counts_;
}

std::vector<TSoakSession> TSoakSink::Finish()
{
    // The reader thread is joined before connections are freed, so nothing reads a freed
    // connection.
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
    while (!stop_) {
        // The 20 ms timeout bounds how long a stop request goes unnoticed.
        const int count = epoll_wait(poller_, ready.data(), static_cast<int>(ready.size()), 20);
        // Taken per batch, so fault rounds run only between batches.
        std::lock_guard turn(turn_);
        for (int n = 0; n < count; ++n) {
            const int fd = ready[static_cast<std::size_t>(n)].data.fd;
            if (fd == listener_) {
                Accept();
                continue;
            }
            // A connection that a fault has closed or stalled since is left alone.
            const auto found = connections_.find(fd);
            if (found != connections_.end() && found->second.StalledUntil == Clock::time_point{} &&
                !Read(fd, found->second)) {
                // Read fails on end of stream or an error. If the sink had already shut its side
                // down, the end counts as orderly; otherwise the engine closed it.
                Close(fd,
                      found->second.ClosingOrderly ? TSessionEnd::OrderlyClose : TSessionEnd::ClosedByEngine);
            }
        }
    }
}

void TSoakSink::InjectDueFaults()
{
    std::lock_guard turn(turn_);
    const Clock::time_point now = Clock::now();
    if (faultsEnded_) {
        return;
    }
    // The first call only schedules the first round.
    if (nextRound_ == Clock::time_point{}) {
        nextRound_ = now + Jittered(options_.DropEverySecs); // the first round counts from the first call
    }
    // listener_ is below 0 only after a crash; it comes back once the downtime has passed.
    if (listener_ < 0 && now >= listenAgain_) {
        Listen();
    }
    // Stalls end here as they come due, so how precisely they end depends on how often this is
    // called.
    EndStalls(false);
    if (options_.DropEverySecs <= 0 || now < nextRound_) {
        return;
    }
    nextRound_ = now + Jittered(options_.DropEverySecs);
    ++rounds_;
    // With CrashEveryRounds 5, rounds 5, 10 and 15 are crashes instead of drops and stalls.
    if (options_.CrashEveryRounds > 0 && rounds_ % options_.CrashEveryRounds == 0) {
        Crash();
        // With DropEverySecs 4, the downtime is 1 s jittered to 0.6–1.4 s; with 1, it is 0.5 s
        // jittered to 0.3–0.7 s.
        listenAgain_ = now + Jittered(std::min(CrashDownSecs, options_.DropEverySecs / 2));
        // The next round gives the sender a round's time to come back.
        nextRound_ = listenAgain_ + Jittered(options_.DropEverySecs);
    } else {
        DropRound();
        StallRound();
    }
}

void TSoakSink::EndFaults()
{
    std::lock_guard turn(turn_);
    faultsEnded_ = true;
    // Stalled connections are put back to reading rather than reset, and once faultsEnded_ is set,
    // InjectDueFaults does nothing.
    EndStalls(true);
    if (listener_ < 0) {
        Listen();
    }
}

Clock::duration TSoakSink::Jittered(double seconds)
{
    // Scales by a uniform factor from 0.6 to 1.4, so 10 s becomes 6–14 s. The draws repeat for a
    // given Seed.
    return SecondsOf(seconds * std::uniform_real_distribution(0.6, 1.4)(random_));
}

void TSoakSink::Accept()
{
    // The listener is non-blocking, so this takes every queued connection and stops at the first
    // failure, such as an empty queue.
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        WatchForReading(poller_, fd);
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
        // Keeps reading until the socket is drained, as a plain read or through the TLS session.
        const long count = ReadSome(fd, connection, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno == EAGAIN) {
            // A side that has sent (a TLS handshake) delays its acknowledgements for a while: the sender
            // would tell lines as not delivered that were waiting here, acknowledged late, at a reset.
            const int quick = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
            return true;
        }
        // 0 means the peer closed; any other error also ends the connection.
        if (count <= 0) {
            return false;
        }
        connection.Pending.append(buffer, static_cast<std::size_t>(count));
        std::size_t start = 0;
        for (std::size_t end; (end = connection.Pending.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            // With Pending holding "A\r\nB", A is taken, and B stays as the start of the next
            // line.
            TakeLine(connection, connection.Pending.substr(start, end - start));
        }
        connection.Pending.erase(0, start);
    }
}

void TSoakSink::TakeLine(TConnection& connection, const std::string& line)
{
    // The first whole line of a connection tells which session it carries.
    if (connection.Session < 0 && !Identify(connection, line)) {
        return; // nothing to tell it by; the checks find the missing line
    }
    std::string channel;
    long long session = 0;
    long long serial = 0;
    const bool parsed = ParseLine(line, channel, session, serial);
    TSoakSession& current = sessions_[static_cast<std::size_t>(connection.Session)];
    // A line naming another channel or session counts against the session this connection carries.
    if (!parsed || channel != current.Channel || session != current.Session) {
        ++current.Garbled;
        return;
    }
    // With LastSerial 7, serial 10 adds 2 gaps (8 and 9), while serial 5 counts as a repeat;
    // LastSerial only grows.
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
        // LastSerial starts one below the first serial, so TakeLine then counts this same line
        // with no gap.
        sessions_.push_back(TSoakSession{channel, session, serial, serial - 1});
    } else {
        // The second connection shares the record, and every later line it brings is checked
        // against it too.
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

std::string TSoakSink::Unread(int fd, int waiting, TConnection& connection)
{
    std::string waitingBytes(static_cast<std::size_t>(std::max(waiting, 0)), '\0');
    // MSG_PEEK leaves the bytes in the socket, so it is the reset that discards them.
    const ssize_t count = waiting > 0 ? ::recv(fd, waitingBytes.data(), waitingBytes.size(), MSG_PEEK) : 0;
    waitingBytes.resize(static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    // Pending comes first, since it holds the start of a line already read.
    return connection.Pending +
           (connection.Tls != nullptr ? DecryptCopy(connection.Tls, waitingBytes) : waitingBytes);
}

// Gives the raw byte count (Pending plus the socket's waiting bytes, still encrypted under TLS),
// but adds to the session only whole lines. In "S 1\r\nS 2\r\nS 3", two lines count and the
// trailing fragment does not.
long long TSoakSink::CountUnread(int fd, TConnection& connection)
{
    int waiting = 0;
    ioctl(fd, FIONREAD, &waiting);
    const long long bytes = static_cast<long long>(connection.Pending.size()) + waiting;
    const std::string unread = Unread(fd, waiting, connection);
    const std::size_t firstEnd = unread.find("\r\n");
    // A connection that never sent a whole line is identified by its first unread one; when there
    // is none, only its bytes are given.
    if (connection.Session < 0 &&
        (firstEnd == std::string::npos || !Identify(connection, unread.substr(0, firstEnd)))) {
        return bytes;
    }
    long long lines = 0;
    for (std::size_t end = firstEnd; end != std::string::npos; end = unread.find("\r\n", end + 2)) {
        ++lines;
    }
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
        // Records how the session ended, for the checker.
        sessions_[static_cast<std::size_t>(found->second.Session)].End = end;
    }
    SSL_free(found->second.Tls);
    ::close(fd); // which also takes it out of the poller
    connections_.erase(found);
    --open_;
}

void TSoakSink::ResetUnread(int fd, TSessionEnd end)
{
    // The linger must be set and the unread lines counted before the close, which discards those
    // bytes.
    ResetOnClose(fd);
    CountUnread(fd, connections_.at(fd));
    Close(fd, end);
}

std::vector<int> TSoakSink::ShuffledCandidates()
{
    std::vector<int> candidates;
    for (const auto& [fd, connection] : connections_) {
        // Only connections that told who they are, so that every fault is known by its session.
        if (connection.Session >= 0 && !connection.ClosingOrderly &&
            connection.StalledUntil == Clock::time_point{}) {
            candidates.push_back(fd);
        }
    }
    // Shuffled with the seeded random_, so which connections are hit repeats for a given Seed.
    std::shuffle(candidates.begin(), candidates.end(), random_);
    return candidates;
}

void TSoakSink::DropRound()
{
    std::vector<int> candidates = ShuffledCandidates();
    // Rounded up: a share of 0.1 over 25 candidates picks ceil(2.5) = 3, and any share above 0
    // picks the only candidate.
    const auto share = static_cast<std::size_t>(std::ceil(options_.DropShare * double(candidates.size())));
    candidates.resize(std::min(share, candidates.size()));
    for (const int fd : candidates) {
        if (nextDropResets_) {
            ResetUnread(fd, TSessionEnd::Reset);
            std::lock_guard lock(mutex_);
            ++counts_.Resets;
        } else {
            ::shutdown(fd, SHUT_WR);
            connections_.at(fd).ClosingOrderly = true;
            std::lock_guard lock(mutex_);
            ++counts_.OrderlyCloses;
        }
        // The flag persists across rounds, so resets and orderly closes alternate over the whole
        // run.
        nextDropResets_ = !nextDropResets_;
    }
}

void TSoakSink::StallRound()
{
    // Taken after DropRound, so connections just reset or set closing are left out.
    std::vector<int> candidates = ShuffledCandidates();
    const auto share = static_cast<std::size_t>(std::ceil(options_.StallShare * double(candidates.size())));
    candidates.resize(std::min(share, candidates.size()));
    std::uniform_real_distribution<double> seconds(options_.StallMinSecs, options_.StallMaxSecs);
    for (const int fd : candidates) {
        TConnection& connection = connections_.at(fd);
        connection.StalledUntil = Clock::now() + SecondsOf(seconds(random_));
        connection.ResetAfterStall = nextStallResets_;
        nextStallResets_ = !nextStallResets_;
        ++sessions_[static_cast<std::size_t>(connection.Session)].Stalls;
        // Out of the poller, nothing reads the socket, so its small receive buffer fills and the
        // sender backs up.
        epoll_ctl(poller_, EPOLL_CTL_DEL, fd, nullptr);
        std::lock_guard lock(mutex_);
        ++counts_.Stalls;
    }
}

void TSoakSink::EndStalls(bool all)
{
    const Clock::time_point now = Clock::now();
    std::vector<int> ended;
    // Collected first, because ResetUnread erases from connections_ while the loop would still be
    // walking it.
    for (const auto& [fd, connection] : connections_) {
        if (connection.StalledUntil != Clock::time_point{} && (all || connection.StalledUntil <= now)) {
            ended.push_back(fd);
        }
    }
    for (const int fd : ended) {
        TConnection& connection = connections_.at(fd);
        connection.StalledUntil = {};
        // At EndFaults, a stall that was due to end in a reset goes back to reading instead.
        if (connection.ResetAfterStall && !all) {
            ResetUnread(fd, TSessionEnd::Reset);
            std::lock_guard lock(mutex_);
            ++counts_.StallsReset;
        } else {
            WatchForReading(poller_, fd);
        }
    }
}

void TSoakSink::Crash()
{
    // Connections still waiting in the listener's queue are taken first, so they are counted and
    // reset with the rest.
    Accept();
    std::vector<int> fds;
    for (const auto& [fd, connection] : connections_) {
        fds.push_back(fd);
    }
    long long unread = 0;
    int silent = 0;
    for (const int fd : fds) {
        TConnection& connection = connections_.at(fd);
        ResetOnClose(fd);
        unread += CountUnread(fd, connection);
        // Counts the connections closed before they sent a whole line.
        silent += connection.Session < 0 ? 1 : 0;
        Close(fd, TSessionEnd::Crash);
    }
    // Leaving listener_ at -1 lets InjectDueFaults listen again after listenAgain_.
    epoll_ctl(poller_, EPOLL_CTL_DEL, listener_, nullptr);
    ::close(listener_);
    listener_ = -1;
    std::lock_guard lock(mutex_);
    ++counts_.Crashes;
    counts_.SilentConnectionsKilled += silent;
    counts_.BytesDroppedUnread += unread;
}
