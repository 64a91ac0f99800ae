/*
 * Checks that a stapling port takes OCSP answers from a local responder, staples only answers
 * still within their dates, asks for a new one before the kept one runs out, and keeps its answer
 * over an older one. The certificate names the responder's URL, so each test runs `issue` first,
 * then `answerWith` and then `start`. `issue` records the name that the other two use. Moving
 * `clock` ahead lets a test reach renewal and expiry without waiting.
 */
#include "clock_ahead.h"
#include "fixed_http_responder.h"
#include "stapling_port.h"
#include "wait_until.h"

#include <gtest/gtest.h>
#include <openssl/ocsp.h>

namespace {

constexpr int good = V_OCSP_CERTSTATUS_GOOD;

// A port whose certificate names a responder that answers with what the test sets.
class OcspStapling : public ::testing::Test
{
protected:
    void issue(const std::string& certName, long serial)
    {
        // The responder member already exists here, so its URL can be written into the
        // certificate.
        TestPki().issueNamingResponder(certName, serial, responder.url());
        // Kept for `answerWith` and `start`, which both look the certificate up by this name.
        name = certName;
    }

    // The responder's next answer about the issued certificate, its dates in seconds from the real time.
    void answerWith(int status, long thisUpdateSecs, long nextUpdateSecs)
    {
        responder.answerWith(TestPki().ocspAnswer(name, status, thisUpdateSecs, nextUpdateSecs));
    }

    void start(StaplingPort::IssuerFrom issuerFrom = StaplingPort::ChainFile)
    {
        // Every test builds the port last, once the certificate and the responder's first answer
        // are in place.
        port = std::make_unique<StaplingPort>(name, issuerFrom);
    }

    // Waits for the answer to the question under way.
    bool answered(const std::string& outcome)
    {
        // Waits up to 20000 ms for a single matching line. A later answer with the same text is
        // already matched by the first, so the renewal test counts the lines itself.
        return waitUntil([&] { return port->linesHolding(outcome) > 0; }, 20000);
    }

    FixedHttpResponder responder;
    ClockAhead clock;
    std::string name;
    std::unique_ptr<StaplingPort> port;
};

TEST_F(OcspStapling, StaplesWithTheIssuerFromTheChainFileAlone)
{
    issue("stapled-chain-only", 0x5101);
    answerWith(good, -60, 3600);
    start();
    ASSERT_TRUE(answered("Host #0 OCSP Answer from " + responder.url() + ": good"))
        << ::testing::PrintToString(port->lines);
    EXPECT_TRUE(port->staples());
}

TEST_F(OcspStapling, NeverStaplesAnAnswerPastItsNextUpdate)
{
    issue("stapled-stale", 0x5102);
    // Made an hour ago, with its next update 240 s in the past, so the answer is already stale
    // when it arrives.
    answerWith(good, -3600, -240);
    start(StaplingPort::Bundle);
    ASSERT_TRUE(answered("Host #0 OCSP Answer from " + responder.url() + " Not Taken - Response Out of Date"))
        << ::testing::PrintToString(port->lines);
    EXPECT_FALSE(port->staples());
}

TEST_F(OcspStapling, AsksForANewAnswerBeforeTheOneKeptRunsOut)
{
    issue("stapled-renewed", 0x5103);
    answerWith(good, -60, 400);
    start();
    ASSERT_TRUE(answered(": good")) << ::testing::PrintToString(port->lines);
    EXPECT_TRUE(port->staples());

    // 400 s left: kept 200 s, renewed after 100 s while still stapled.
    answerWith(good, 0, 3600);
    // 110 s is past the 100 s renewal point but within the 200 s the first answer is kept.
    clock.advanceSecs(110);
    EXPECT_TRUE(port->staples());
    // `answered(": good")` would pass on the first line, so the test waits for a second one.
    ASSERT_TRUE(waitUntil([&] { return port->linesHolding(": good") == 2; }, 20000))
        << ::testing::PrintToString(port->lines);
    // One request for the first answer and one for the renewal.
    EXPECT_EQ(responder.requests(), 2);

    // The renewed answer outlives the first one's next update.
    clock.advanceSecs(600);
    EXPECT_TRUE(port->staples());
}

TEST_F(OcspStapling, AStapleRunsOutWithItsAnswerWhenNoNewOneComes)
{
    issue("stapled-run-out", 0x5104);
    answerWith(good, -60, 400);
    start();
    ASSERT_TRUE(answered(": good")) << ::testing::PrintToString(port->lines);
    // From now on every renewal fails, so the first answer is the only one left.
    responder.failWith("HTTP/1.0 503 Service Unavailable");
    clock.advanceSecs(110);
    EXPECT_TRUE(port->staples());
    ASSERT_TRUE(answered("Failed - HTTP Status 503 Service Unavailable"));
    // 110 + 100 = 210 s ahead, past the 200 s the answer is kept.
    clock.advanceSecs(100);
    EXPECT_FALSE(port->staples());
}

TEST_F(OcspStapling, AnAnswerOlderThanTheOneKeptIsNotTaken)
{
    issue("stapled-older", 0x5105);
    answerWith(good, -60, 3600);
    start();
    ASSERT_TRUE(answered(": good")) << ::testing::PrintToString(port->lines);
    // This answer was made 600 s ago, before the kept one (made 60 s ago), so it loses even though
    // it says revoked.
    answerWith(V_OCSP_CERTSTATUS_REVOKED, -600, 3600);
    clock.advanceSecs(1700);
    port->staples();
    ASSERT_TRUE(answered("Not Taken - Response Older Than the One Kept"))
        << ::testing::PrintToString(port->lines);
    // The good answer kept earlier is still stapled.
    EXPECT_TRUE(port->staples());
}

} // namespace
