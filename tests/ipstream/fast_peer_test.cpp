/*
 * Checks that a TCP session, as server or as client, keeps up with a peer that sends 200 MiB as
 * fast as loopback allows, without the process's memory growing far or its 500 ms timer falling
 * behind. TFloodingPeer sends from a thread of its own and publishes its progress in the atomics
 * Sent and Done. The session's receive handler adds each line's length to received. The tests wait
 * until the two totals agree. TTickWatch is built before the session starts, so its memory
 * baseline comes before any buffering. Each test runs once for each TSide.
 */
#include "process_memory.h"
#include "session_recorder.h"
#include "wait_until.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// 200 MiB is 209,715,200 bytes: the whole flood, and the exact total the first test expects to
// arrive.
constexpr std::int64_t floodBytes = 200LL * 1024 * 1024;
// Peak growth allowed is 64 MiB, under a third of the flood, so a session that held most of the
// flood in memory would fail.
constexpr std::int64_t allowedGrowth = 64LL * 1024 * 1024;

// Sends lines as fast as the connection takes them, from a thread of its own: up to floodBytes, or until
// the connection fails; then closes. Connects to a port, or accepts one connection on its own listener.
class TFloodingPeer
{
public:
    explicit TFloodingPeer(std::int64_t limit) : limit(limit) {}

    ~TFloodingPeer()
    {
        // Set before the join, so a flood still sending leaves its loop at the next check; the
        // listener is closed only after the join because the accepting thread uses it.
        stopping = true;
        if (thread.joinable()) {
            thread.join();
        }
        if (listener >= 0) {
            ::close(listener);
        }
    }

    void ConnectTo(std::uint16_t port)
    {
        thread = std::thread([this, port] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in address = loopback(port);
            // If the connect fails, flood never runs and Done stays false, so the test's wait runs
            // out rather than passing.
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                flood(fd);
            }
            ::close(fd);
        });
    }

    // Binding port 0 lets the kernel choose a free port, which getsockname reads back; listen()
    // has already run when the port is returned, so the client session's connect finds a listening
    // socket.
    std::uint16_t Listen()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(0);
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        thread = std::thread([this] {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd >= 0) {
                flood(fd);
                ::close(fd);
            }
        });
        return ntohs(address.sin_port);
    }

    // Written by the flooding thread and read by the test's waits, hence atomic.
    std::atomic<std::int64_t> Sent = 0;
    // Set however flood ends: at the limit, on a failed send, or when stopping.
    std::atomic<bool> Done = false;

private:
    static sockaddr_in loopback(std::uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    void flood(int fd)
    {
        // 100-byte lines, 99 'f's and a CR, the session's line end; the loop stops at 656 lines,
        // 65,600 bytes, the first size not under 65,536.
        std::string block;
        while (block.size() < 65536) {
            block += std::string(99, 'f') + "\r";
        }
        while (!stopping && Sent < limit) {
            // The last send is cut to what remains, so Sent ends exactly at limit; with full
            // blocks, 3,196 of them make 209,657,600 bytes and the last send carries 57,600.
            const std::size_t size = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), limit - Sent));
            // MSG_NOSIGNAL makes a send on a connection the session has closed return an error
            // rather than raise SIGPIPE, and any result of zero or less ends the flood.
            const ssize_t written = ::send(fd, block.data(), size, MSG_NOSIGNAL);
            if (written <= 0) {
                break;
            }
            Sent += written;
        }
        Done = true;
    }

    const std::int64_t limit;
    int listener = -1;
    std::thread thread;
    std::atomic<bool> stopping = false;
};

// Runs a 500 ms timer as the engine does, and notes the longest time between two of its ticks and the
// most memory the process held at any tick or in between.
class TTickWatch
{
public:
    TTickWatch() : baseline(ProcessMemoryBytes())
    {
        ticker.setInterval(500);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            // restart() returns the milliseconds since the last tick and starts counting again, so
            // an event loop held up by the session shows as a gap well over 500.
            LongestGapMs = std::max(LongestGapMs, sinceTick.restart());
            sample();
        });
        // Samples every 50 ms catch peaks that rise and fall between two ticks.
        sampler.setInterval(50);
        QObject::connect(&sampler, &QTimer::timeout, [this] { sample(); });
        sinceTick.start();
        ticker.start();
        sampler.start();
    }

    // peak starts at 0, so this is negative until a sample has run.
    std::int64_t Growth() const { return peak - baseline; }

    qint64 LongestGapMs = 0;

private:
    void sample() { peak = std::max(peak, ProcessMemoryBytes()); }

    const std::int64_t baseline;
    std::int64_t peak = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    QTimer sampler;
};

enum class TSide
{
    Server,
    Client
};

// A session set up as the engine sets it up, that counts what it receives: one TCP server channel or one
// TCP client channel, with a peer that sends as fast as it can.
class FastPeer : public ::testing::TestWithParam<TSide>
{
protected:
    void SetUp() override
    {
        session.AddCRLF = false;
        session.LineEndType = lineendCR;
        session.MaxLineLen = 2048;
        session.StripControls = false;
        // With RawData the CR stays in each line, so summing line sizes counts every byte the peer
        // sent and can equal Sent.
        session.RawData = true;
        session.onLogRecvEvent = [this](TIpStrmLog*, int, const std::string& line) {
            received += static_cast<std::int64_t>(line.size());
        };
    }

    void TearDown() override
    {
        // The session is stopped and waited for, so it is not destroyed while its channels are
        // still closing.
        session.StopStream();
        waitUntil([this] { return session.AllStopped(); });
    }

    void startWithPeer(TFloodingPeer& peer)
    {
        // As server, the session listens first and the peer connects to it; as client, the peer
        // listens first and the session connects.
        if (GetParam() == TSide::Server) {
            session.LogProtocol = logprotTcpServer;
            session.SetMaxSockets(5);
            TNetHost host;
            host.BindIpAddr = "127.0.0.1";
            host.BindNonPort = std::stoi(freeTcpPort());
            session.SrvHosts().push_back(host);
            ASSERT_TRUE(session.StartStream()) << session.LastErrMsg();
            peer.ConnectTo(static_cast<std::uint16_t>(host.BindNonPort));
        } else {
            session.LogProtocol = logprotTcpClient;
            session.SetRemoteHost("127.0.0.1");
            session.RemoteIpPort = std::to_string(peer.Listen());
            ASSERT_TRUE(session.StartStream()) << session.LastErrMsg();
        }
    }

    TIpStrmLog session;
    std::int64_t received = 0;
};

TEST_P(FastPeer, HoldsLittleAndKeepsTheTimerWhileEverythingIsDelivered)
{
    TTickWatch watch;
    TFloodingPeer peer(floodBytes);
    startWithPeer(peer);
    ASSERT_TRUE(waitUntil([&] { return peer.Done && received == peer.Sent; }, 240000))
        << received << " of " << peer.Sent << " bytes delivered";
    EXPECT_EQ(received, floodBytes);
    EXPECT_LT(watch.Growth(), allowedGrowth);
    EXPECT_LT(watch.LongestGapMs, 1000);
}

TEST_P(FastPeer, StopsAtOnceDuringTheFlood)
{
    TTickWatch watch;
    TFloodingPeer peer(floodBytes);
    startWithPeer(peer);
    // A tenth of the flood, 20,971,520 bytes, has arrived before the stop, so the stop lands in
    // the middle of the flood.
    ASSERT_TRUE(waitUntil([&] { return received > floodBytes / 10; }, 120000));
    QElapsedTimer stopping;
    stopping.start();
    session.StopStream();
    ASSERT_TRUE(waitUntil([&] { return session.AllStopped(); }, 10000));
    // From the call to StopStream until everything has stopped, no more than 2 seconds.
    EXPECT_LT(stopping.elapsed(), 2000);
    EXPECT_LT(watch.LongestGapMs, 1000);
    EXPECT_LT(received, floodBytes) << "the rest was never read";
}

// The name generator gives each test a Server or a Client suffix.
INSTANTIATE_TEST_SUITE_P(TcpSessions, FastPeer, ::testing::Values(TSide::Server, TSide::Client),
                         [](const ::testing::TestParamInfo<TSide>& info) {
                             return info.param == TSide::Server ? std::string("Server") : std::string("Client");
                         });

} // namespace
