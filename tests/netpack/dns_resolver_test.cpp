/*
 * Tests a DNS resolver against a local UDP socket that takes queries and never replies, and tests
 * host lookups that need no server at all. The fixture binds that socket to a free loopback port
 * and builds resolver settings that point at it. lookUpMany then starts 2000 lookups, and each
 * callback records its error code and how long its lookup took. One test waits until every lookup
 * has failed and checks that each failure came within the timeout. Another destroys the resolver
 * while all lookups are pending and checks that it returns quickly and that no callback runs.
 */
#include "netpack/dns_lookup.h"
#include "netpack/dns_resolver.h"
#include "netpack/socket_errors.h"
#include "wait_until.h"

#include <QElapsedTimer>
#include <QUdpSocket>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int lookups = 2000;

// A name server that takes every query and never answers.
class SilentResolver : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.bind(QHostAddress::LocalHost, 0)); }

    TDnsResolver::TSettings settings(int timeoutMsecs) const
    {
        // The server address is the loopback address with the port the socket was actually given,
        // since SetUp binds to port 0.
        return {"127.0.0.1:" + std::to_string(server.localPort()), timeoutMsecs, 1, true};
    }

    // Starts the lookups; each result goes into the list given, with how long its lookup took.
    static void lookUpMany(TDnsResolver& resolver, QObject& receiver, std::vector<std::uint16_t>& results,
                           std::vector<qint64>& durations)
    {
        // A static local needs no capture, so each callback reads the same clock when it fires,
        // long after lookUpMany has returned.
        static QElapsedTimer clock;
        clock.start();
        for (int index = 0; index < lookups; ++index) {
            // Each lookup's own start time is captured by value, so its duration is measured from
            // when it began and not from the first lookup.
            const qint64 started = clock.elapsed();
            const auto done = [&results, &durations, started](const std::vector<std::string>&,
                                                               std::uint16_t error) {
                results.push_back(error);
                durations.push_back(clock.elapsed() - started);
            };
            // Every name is distinct, so no two lookups can share one answer.
            resolver.Lookup("host-" + std::to_string(index) + ".invalid", &receiver, done);
        }
    }

    QUdpSocket server;
};

TEST_F(SilentResolver, EveryLookupFailsWithinTheTimeoutWithoutWaitingForTheOthers)
{
    constexpr int timeoutMsecs = 1000;
    TDnsResolver resolver(settings(timeoutMsecs));
    QObject receiver;
    std::vector<std::uint16_t> results;
    std::vector<qint64> durations;
    lookUpMany(resolver, receiver, results, durations);
    // All 2000 lookups get 30 seconds in total to report; if they do not, the message shows how
    // many did.
    ASSERT_TRUE(waitUntil([&] { return results.size() == lookups; }, 30000)) << results.size();
    // With a 1000 ms timeout no lookup may take more than 2000 ms. Timing out 2000 queued lookups
    // one after another would take far longer, so this shows the timeouts run side by side.
    EXPECT_LE(*std::max_element(durations.begin(), durations.end()), timeoutMsecs + 1000);
    EXPECT_EQ(std::count(results.begin(), results.end(), sockErrTryAgain), lookups);
}

TEST_F(SilentResolver, PendingLookupsEndAtOnceWithTheResolver)
{
    // A 30 second timeout means no lookup can end by timing out during this test, so any callback
    // could only come from the resolver's destruction.
    auto resolver = std::make_unique<TDnsResolver>(settings(30000));
    QObject receiver;
    std::vector<std::uint16_t> results;
    std::vector<qint64> durations;
    lookUpMany(*resolver, receiver, results, durations);
    QElapsedTimer elapsed;
    elapsed.start();
    resolver.reset();
    // Destruction must not wait for the pending lookups to time out.
    EXPECT_LT(elapsed.elapsed(), 1000);
    // Runs any callbacks that were queued, so the check below would see them.
    QCoreApplication::processEvents();
    EXPECT_TRUE(results.empty()) << "nobody is told of a lookup that was dropped";
}

TEST(DnsLookup, NumericAddressesAndTheHostsFileNeedNoServer)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}, {"localhost", "127.0.0.1"}};
    for (const auto& [host, address] : cases) {
        QObject receiver;
        bool done = false;
        std::vector<std::string> found;
        // Starts nonzero, so the test passes only if the callback really reported 0.
        std::uint16_t error = 1;
        LookupHostAddresses(host, &receiver, [&](const std::vector<std::string>& addresses, std::uint16_t code) {
            found = addresses;
            error = code;
            done = true;
        });
        // Checked straight after the call: the callback must not have run inside it.
        EXPECT_FALSE(done) << host << ": the answer comes from the event loop";
        ASSERT_TRUE(waitUntil([&] { return done; })) << host;
        EXPECT_EQ(error, 0) << host;
        // The expected address only has to be among those found; a name may give others as well.
        EXPECT_NE(std::find(found.begin(), found.end(), address), found.end()) << host;
    }
}

} // namespace
