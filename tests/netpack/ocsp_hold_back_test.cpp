/*
 * Checks that after an OCSP responder fails, both a client's certificate check and a server's
 * stapling wait longer and longer before asking it again. Asker hides the two sides behind one
 * interface: handshake may start a question, and failures counts the progress lines that contain "
 * Failed - ". The responder always answers 500 until answerWith is called. ClockAhead moves time
 * forward, and the certificate names the responder's URL. Each step moves the clock on and then
 * checks the total number of requests after three handshakes.
 */
#include "clock_ahead.h"
#include "fixed_http_responder.h"
#include "netpack/ocsp_client.h"
#include "stapling_port.h"
#include "wait_until.h"

#include <gtest/gtest.h>
#include <memory>
#include <openssl/ocsp.h>

namespace {

// One side that asks a responder about a certificate naming it: a handshake may start a question.
class Asker
{
public:
    virtual ~Asker() = default;
    virtual void handshake() = 0;
    // The questions that have failed so far.
    virtual int failures() const = 0;
};

// The client's check of a server's certificate, without a staple.
class ClientAsker : public Asker
{
public:
    explicit ClientAsker(const std::string& certName)
        : cert(ReadPemCert(TestPki().cert(certName))), ca(ReadPemCert(TestPki().cert("ca")))
    {
        X509_STORE_add_cert(roots, ca);
        client.OnProgress = [this](QObject*, TLogOption, const std::string& line) {
            // Adds 1 for each progress line that contains the failure text and 0 for any other
            // line.
            failed += line.find(" Failed - ") != std::string::npos;
        };
    }
    ~ClientAsker() override
    {
        X509_STORE_free(roots);
        X509_free(ca);
        X509_free(cert);
    }
    void handshake() override
    {
        client.SetCertificate(cert, {cert, ca});
        // A responder that fails must not make the certificate count as revoked.
        EXPECT_FALSE(client.IsRevoked(roots));
    }
    int failures() const override { return failed; }

private:
    X509* cert;
    X509* ca;
    // The CA added in the constructor is the only root in this store.
    X509_STORE* roots = X509_STORE_new();
    TOcspClient client;
    int failed = 0;
};

// The server's stapling, which asks once when it starts.
class ServerAsker : public Asker
{
public:
    explicit ServerAsker(const std::string& certName) : port(certName, StaplingPort::ChainFile) {}
    void handshake() override { port.staples(); }
    int failures() const override { return port.linesHolding(" Failed - "); }

private:
    StaplingPort port;
};

struct Side
{
    const char* name;
    std::function<std::unique_ptr<Asker>(const std::string& certName)> make;
};

void PrintTo(const Side& side, std::ostream* out)
{
    *out << side.name;
}

class OcspHoldBack : public ::testing::TestWithParam<Side>
{
};

TEST_P(OcspHoldBack, AFailingResponderIsAskedAgainOnlyAfterAWaitThatGrows)
{
    FixedHttpResponder responder;
    ClockAhead clock;
    const std::string certName = std::string("held-back-") + GetParam().name;
    TestPki().issueNamingResponder(certName, 0x5201, responder.url());
    const std::unique_ptr<Asker> asker = GetParam().make(certName);
    // A handshake, then every question it started has failed.
    const auto handshakeAsking = [&](int requests) {
        asker->handshake();
        // Succeeds only once the responder's request total reaches the number given and each of
        // those requests has been seen to fail.
        return waitUntil([&] { return responder.requests() == requests && asker->failures() == requests; }, 20000);
    };

    // Five handshakes right after the first failure still make only one request in total.
    for (int handshake = 0; handshake < 5; ++handshake) {
        ASSERT_TRUE(handshakeAsking(1)) << handshake;
    }
    const struct
    {
        int laterSecs;
        int requests;
    } steps[] = {{59, 1}, {2, 2}, {61, 2}, {60, 3}, {200, 3}, {41, 4}};
    long aheadSecs = 0;
    for (const auto& step : steps) {
        clock.advanceSecs(step.laterSecs);
        aheadSecs += step.laterSecs;
        for (int handshake = 0; handshake < 3; ++handshake) {
            ASSERT_TRUE(handshakeAsking(step.requests)) << step.laterSecs << " s later";
        }
    }

    // An answer ends the hold-back.
    clock.advanceSecs(481);
    // 481 s after the fourth failure a fifth request is allowed. The good answer's times are given
    // relative to how far the clock has been moved.
    aheadSecs += 481;
    responder.answerWith(TestPki().ocspAnswer(certName, V_OCSP_CERTSTATUS_GOOD, aheadSecs - 60, aheadSecs + 600));
    asker->handshake();
    ASSERT_TRUE(waitUntil([&] { return responder.requests() == 5; }, 20000));
    // The failure count stays at 4 because the fifth request was answered.
    EXPECT_EQ(asker->failures(), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, OcspHoldBack,
    ::testing::Values(Side{"client", [](const std::string& name) { return std::make_unique<ClientAsker>(name); }},
                      Side{"server", [](const std::string& name) { return std::make_unique<ServerAsker>(name); }}));

} // namespace
