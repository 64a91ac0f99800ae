/*
 * Checks a client's judgement of a stapled OCSP answer about the server certificate, given any
 * status it kept from an earlier handshake. Each case runs `check` with the kept answer if there
 * is one, moves the clock by `laterSecs`, then runs `check` with the stapled answer. The test then
 * compares the revocation result, the status text prefix and `KnownRevoked`. It also checks that
 * `OnRevoked` fired exactly once when a revocation was known at any point, and never otherwise.
 */
#include "clock_ahead.h"
#include "netpack/ocsp_client.h"
#include "test_certs.h"

#include <gtest/gtest.h>
#include <memory>
#include <openssl/ocsp.h>
#include <optional>

namespace {

constexpr long day = 86400;
constexpr int good = V_OCSP_CERTSTATUS_GOOD;
constexpr int revoked = V_OCSP_CERTSTATUS_REVOKED;

// One answer to hand the client, with its dates in seconds from now.
struct Answer
{
    int status;
    long thisUpdateSecs;
    // Empty means the answer carries no next update. The cases accept such an answer at 3 hours
    // old and reject it at one day and a minute.
    std::optional<long> nextUpdateSecs;
    // Names the test certificate the answer speaks of. `other_certificate` uses this to staple an
    // answer about another certificate.
    const char* about = "server";
    // Names the signing authority. Only `ca` is in `roots`, so another signer fails verification.
    const char* signer = "ca";
};

struct StatusCase
{
    const char* name;
    // A status the client learnt before, from an answer stapled to an earlier handshake.
    std::optional<Answer> kept;
    std::optional<Answer> stapled;
    // The result expected from the second `check`, and also from `KnownRevoked` afterwards.
    bool revokedNow;
    // Matched as a prefix of `StatusText()`, so cases may give only the start of a longer text.
    const char* statusText;
    // How far the clock moves between the two handshakes.
    long laterSecs = 0;
};

// Lets gtest show a case by its name instead of its bytes.
void PrintTo(const StatusCase& given, std::ostream* out)
{
    *out << given.name;
}

// The server's certificate checked with what it stapled, by a client that may know an earlier status.
class OcspStatusCheck : public ::testing::TestWithParam<StatusCase>
{
protected:
    OcspStatusCheck()
    {
        // Members are initialised before this body runs, so `ca` is already read here and becomes
        // the only trusted root.
        X509_STORE_add_cert(roots, ca);
    }
    ~OcspStatusCheck() override
    {
        X509_STORE_free(roots);
        X509_free(ca);
        X509_free(cert);
    }

    bool check(const std::optional<Answer>& answer)
    {
        // The certificate is set again on every call, with a chain of the server certificate
        // followed by the CA.
        client.SetCertificate(cert, {cert, ca});
        // Without an answer no staple is set, so the outcome rests on what the client kept.
        if (answer) {
            client.SetStapledResponse(TestPki().ocspAnswer(answer->about, answer->status, answer->thisUpdateSecs,
                                                           answer->nextUpdateSecs, answer->signer));
        }
        return client.IsRevoked(roots);
    }

    X509* cert = ReadPemCert(TestPki().cert("server"));
    X509* ca = ReadPemCert(TestPki().cert("ca"));
    X509_STORE* roots = X509_STORE_new();
    ClockAhead clock;
    TOcspClient client;
};

TEST_P(OcspStatusCheck, TakesOnlyFreshAnswersAndNeverAnOlderOneOverTheStatusKept)
{
    const StatusCase& given = GetParam();
    int revocations = 0;
    client.OnRevoked = [&](X509* revokedCert) {
        EXPECT_EQ(X509_cmp(revokedCert, cert), 0);
        ++revocations;
    };
    if (given.kept) {
        // The first handshake must report revoked exactly when the kept answer says revoked.
        ASSERT_EQ(check(given.kept), given.kept->status == revoked);
    }
    // Zero by default, so most cases check the staple at the same moment as the kept answer.
    clock.advanceSecs(given.laterSecs);
    EXPECT_EQ(check(given.stapled), given.revokedNow);
    // `rfind` from position 0 returns 0 only when the text starts with `statusText`.
    EXPECT_EQ(client.StatusText().rfind(given.statusText, 0), 0u) << client.StatusText();
    EXPECT_EQ(client.KnownRevoked(cert), given.revokedNow);
    // A revocation learnt from the kept answer counts even if the staple later says good.
    const bool revocationKnown = given.revokedNow || (given.kept && given.kept->status == revoked);
    EXPECT_EQ(revocations, revocationKnown ? 1 : 0) << "told once, when first known";
}

// Worked cases: `kept_revoked_without_a_staple` moves 1800 s within the kept answer's 3600 s, so
// revoked holds, while `kept_revoked_run_out` moves the full 3600 s and the status becomes
// unknown. `good_older_than_a_kept_revoked` staples a good answer made 120 s ago against a revoked
// one made 60 s ago and stays revoked. `newer_good_after_a_kept_revoked` reverses the ages (600 s
// against 60 s) and turns good.
INSTANTIATE_TEST_SUITE_P(
    Answers, OcspStatusCheck,
    ::testing::Values(
        StatusCase{"fresh_good", {}, Answer{good, -60, 3600}, false, "OCSP Certificate Status: good"},
        StatusCase{"fresh_revoked", {}, Answer{revoked, -60, 3600}, true, "OCSP Certificate Status: revoked"},
        StatusCase{"good_without_next_update_a_few_hours_old", {}, Answer{good, -3 * 3600, {}}, false,
                   "OCSP Certificate Status: good"},
        StatusCase{"old_good_without_next_update", {}, Answer{good, -400 * day, {}}, false,
                   "OCSP Stapled Response Out of Date"},
        StatusCase{"good_a_day_and_a_minute_old_without_next_update", {}, Answer{good, -day - 60, {}}, false,
                   "OCSP Stapled Response Out of Date"},
        StatusCase{"past_next_update", {}, Answer{good, -3600, -240}, false, "OCSP Stapled Response Out of Date"},
        StatusCase{"made_within_the_clock_skew", {}, Answer{good, 120, 3600}, false,
                   "OCSP Certificate Status: good"},
        StatusCase{"made_beyond_the_clock_skew", {}, Answer{good, 600, 3600}, false,
                   "OCSP Stapled Response Not Yet Valid"},
        StatusCase{"wrong_signer", {}, Answer{good, -60, 3600, "server", "other-ca"}, false,
                   "OCSP Stapled Response Not Verified - "},
        StatusCase{"other_certificate", {}, Answer{good, -60, 3600, "expired"}, false,
                   "OCSP Stapled Response Without This Certificate"},
        StatusCase{"good_older_than_a_kept_revoked", Answer{revoked, -60, 3600}, Answer{good, -120, 3600}, true,
                   "OCSP Certificate Status: revoked"},
        StatusCase{"old_good_without_next_update_after_a_kept_revoked", Answer{revoked, -60, 3600},
                   Answer{good, -400 * day, {}}, true, "OCSP Certificate Status: revoked"},
        StatusCase{"good_as_old_as_a_kept_revoked", Answer{revoked, -60, 3600}, Answer{good, -60, 3600}, true,
                   "OCSP Certificate Status: revoked"},
        StatusCase{"kept_revoked_without_a_staple", Answer{revoked, -60, 3600}, {}, true,
                   "OCSP Certificate Status: revoked", 1800},
        StatusCase{"kept_revoked_run_out", Answer{revoked, -60, 3600}, {}, false,
                   "OCSP Status Unknown, No Stapled Response", 3600},
        StatusCase{"newer_good_after_a_kept_revoked", Answer{revoked, -600, 3600}, Answer{good, -60, 3600}, false,
                   "OCSP Certificate Status: good"}));

} // namespace
