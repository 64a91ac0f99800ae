/*
 * Runs single pings against local addresses and checks what reaches `OnTerminate`. That covers the
 * result, the ping's id and the fact that the callback ran on the application's main thread.
 * `runPing` also checks that a ping frees itself once done and leaves the running count at zero. A
 * further test destroys the receiver before the ping ends and expects no callback.
 */
#include "netpack/net_address.h"
#include "netpack/ping_thread.h"
#include "netpack/socket_errors.h"
#include "wait_until.h"

#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// A label over 63 characters cannot go into a query, so the resolver fails without asking any server.
const std::string unresolvableName = std::string(64, 'x') + ".invalid";

// What `OnTerminate` saw, copied out before the ping frees itself.
struct PingOutcome
{
    TPingResult result;
    int pingId = 0;
    bool onMainThread = false;
};

// Runs one ping to its end and gives what reached OnTerminate.
std::optional<PingOutcome> runPing(const TPingRequest& request)
{
    // The ping's parent. It lives on this stack only until `runPing` returns.
    QObject receiver;
    std::optional<PingOutcome> outcome;
    // The guarded pointer becomes null when the ping deletes itself, which is what the wait below
    // watches for.
    QPointer<TPingThread> ping = new TPingThread(&receiver);
    ping->PingId = 7;
    ping->Request = request;
    ping->OnTerminate = [&](TPingThread* sender) {
        // Compares the calling thread with the application's thread to show where the callback
        // ran.
        outcome = PingOutcome{sender->Result(), sender->PingId, QThread::currentThread() == qApp->thread()};
    };
    ping->Start();
    // Allows 5000 ms beyond the request's timeout, with a negative timeout taken as 0. For
    // example, 2000 gives 7000 ms.
    const int timeout = std::max(request.Timeout, 0) + 5000;
    // The wait's own result is unused, since the expectations below report both conditions
    // separately.
    waitUntil([&] { return outcome.has_value() && ping.isNull(); }, timeout);
    EXPECT_TRUE(ping.isNull()) << "the ping frees itself";
    EXPECT_EQ(TPingThread::Running(), 0);
    return outcome;
}

TEST(PingThread, EchoesComeBackOnTheMainThread)
{
    struct Case
    {
        std::string host;
        TSocketFamily family;
        std::string source;
        std::uint16_t error;
        std::string pinged;
        TSocketFamily pingedFamily;
        std::string replied;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", sfAny, "0.0.0.0", 0, "127.0.0.1", sfIPv4, "127.0.0.1"},
        {"localhost", sfIPv4, "127.0.0.1", 0, "127.0.0.1", sfIPv4, "127.0.0.1"},
        {"::1", sfAny, "::1", 0, "::1", sfIPv6, "::1"},
        // The unspecified address reaches this machine, which answers from its loopback address.
        {"0.0.0.0", sfAny, "0.0.0.0", 0, "0.0.0.0", sfIPv4, "127.0.0.1"},
        {unresolvableName, sfAny, "0.0.0.0", sockErrHostNotFound, "", sfAny, ""},
        {"127.0.0.1", sfAny, "no address", sockErrAddressNotAvailable, "127.0.0.1", sfIPv4, ""},
    };
    for (const Case& c : cases) {
        // IPv6 cases are skipped on machines without IPv6.
        if (c.pingedFamily == sfIPv6 && !IPv6Present()) {
            continue;
        }
        TPingRequest request;
        request.Host = c.host;
        request.Family = c.family;
        request.SrcAddress = c.source;
        // Only IPv6 cases take the case's source as their IPv6 source. All others leave it as
        // "::".
        request.SrcAddress6 = c.pingedFamily == sfIPv6 ? c.source : "::";
        request.Ttl = 40;
        request.Timeout = 2000;
        const std::optional<PingOutcome> outcome = runPing(request);
        ASSERT_TRUE(outcome) << c.host;
        EXPECT_TRUE(outcome->onMainThread) << c.host;
        EXPECT_EQ(outcome->pingId, 7);
        EXPECT_EQ(outcome->result.ErrCode, c.error) << c.host;
        EXPECT_EQ(outcome->result.PingAddr, c.pinged) << c.host;
        EXPECT_EQ(outcome->result.PingFamily, c.pingedFamily) << c.host;
        EXPECT_EQ(outcome->result.ReplyAddr, c.replied) << c.host;
    }
}

TEST(PingThread, AReplyThatCannotBeWaitedForIsATimeout)
{
    TPingRequest request;
    request.Host = "127.0.0.1";
    // Zero leaves no time for a reply. `runPing` still waits up to 5000 ms for the ping to end.
    request.Timeout = 0;
    const std::optional<PingOutcome> outcome = runPing(request);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result.ErrCode, pingErrTimedOut);
    EXPECT_EQ(outcome->result.PingAddr, "127.0.0.1");
    EXPECT_EQ(outcome->result.ReplyAddr, "");
}

TEST(PingThread, AReceiverDestroyedMeanwhileIsNeverCalled)
{
    auto receiver = std::make_unique<QObject>();
    bool called = false;
    QPointer<TPingThread> ping = new TPingThread(receiver.get());
    ping->Request.Host = "127.0.0.1";
    ping->OnTerminate = [&](TPingThread*) { called = true; };
    ping->Start();
    // The receiver goes before the ping can finish, taking the ping's delivery target with it.
    receiver.reset();
    // The ping must still free itself when there is no receiver left.
    ASSERT_TRUE(waitUntil([&] { return ping.isNull(); }));
    EXPECT_FALSE(called);
    EXPECT_EQ(TPingThread::Running(), 0);
}

} // namespace
