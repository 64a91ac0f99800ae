/*
 * Runs TLS channels of the streams form against an openssl command-line peer: a TLS client channel
 * sending to s_server, a TLS server channel taking an s_client, and the log lines a start writes
 * about the library version, a missing CA bundle and server certificate problems. Each test writes
 * settings (an options text, the one "Serial" data type and network rows), opens the form and
 * clicks start. It then advances the clock and counts log lines through form->Count. Channels and
 * their clients are read from index 1 of Tables.ChannelInfos and Clients.
 */
#include "helpers/date_time_format.h"
#include "ipstream/ip_strm_log.h"
#include "openssl_peer.h"
#include "streams_fixture.h"
#include "streams_peers.h"
#include "test_certs.h"

#include <QPushButton>
#include <algorithm>

namespace {

// The one data type row that every network row here names as "Serial", written as WriteSettings'
// data type table.
const std::vector<std::vector<std::string>> SerialLineType = {{"Serial", "Simple Text", "L\\#0", "False"}};

// Turns a certificate or key path into a QString for the OpensslPeer arguments.
QString ArgPath(const std::string& file)
{
    return QString::fromStdString(file);
}

// Options text for a TLS server channel, as CRLF-ended key=value lines. The domain is always
// localhost, and the server test expects the subject "CN = localhost".
std::string ServerCertOptions(const std::string& cert, const std::string& key)
{
    return "NetworkSslCert_Text=" + cert + "\r\nNetworkSslPrvKey_Text=" + key +
           "\r\nNetworkSslDomainName_Text=localhost\r\n";
}

TEST_F(StreamsTest, TlsClientChannelSendsTheLinesOfAClearTextOneAndVerifiesWithTheBundle)
{
    // The server is started and seen to accept before start is clicked, so the channel's first
    // connect finds it listening.
    const std::uint16_t port = OpensslPeer::FreePort();
    OpensslPeer server({"s_server", "-accept", QString("127.0.0.1:%1").arg(port), "-cert",
                        ArgPath(TestPki().cert("server")), "-key", ArgPath(TestPki().key("server"))});
    ASSERT_TRUE(server.waitForOutput("ACCEPT"));
    TNetworkRow row("Secure", "TCP Client", "Serial");
    row.Ssl = "True";
    row.RemotePort = std::to_string(port);
    // With OftenBy at 2, each Advance(1000) below brings two more lines: L1 and L2 after the
    // first, L3 and L4 after the second.
    row.OftenBy = "2";
    // The CA certificate is given as the client's bundle, so chain verification succeeds and no
    // "Not Verified" line is logged.
    WriteSettings("NetworkSslCliCertAuth_Text=" + TestPki().cert("ca") + "\r\n", SerialLineType, {row});
    Open();
    form->doStart->click();
    ASSERT_TRUE(form->StreamsRunning);
    Advance(1000);
    ASSERT_TRUE(server.waitForOutput("L1\r\nL2\r\n")) << server.output();
    Advance(1000);
    // The peer's output accumulates, so the second wait looks for all four lines, not just the new
    // two.
    ASSERT_TRUE(server.waitForOutput("L1\r\nL2\r\nL3\r\nL4\r\n")) << server.output();
    EXPECT_EQ(form->Count("SSL Version: "), 1);
    EXPECT_EQ(form->Count("Secure SSL Chain Verification Succeeded, Domain: 127.0.0.1"), 1);
    EXPECT_EQ(form->Count("Not Verified"), 0);
    EXPECT_EQ(form->Tables.ChannelInfos[1].Clients[1].IpLog->LogSslCliSecurity(), sslCliSecTls12Better);
}

// Each start of all streams tells the TLS library's version once, whatever the number of TLS sessions, and
// says once for a TLS client channel without a CA bundle that its servers' certificates go unverified.
TEST_F(StreamsTest, ManyTlsSessionsTellTheLibraryVersionAndAMissingBundleOncePerStart)
{
    TNetworkRow row("Unverified", "Multi TCP Client", "Serial");
    row.Ssl = "True";
    // Nothing listens on this free port, so no session connects; the test looks only at what each
    // start logs.
    row.RemotePort = std::to_string(FreeLoopbackPort());
    row.Clients = "20";
    WriteSettings("", SerialLineType, {row});
    Open();
    // Both starts run on the same form, whose log keeps growing, so after start n each line is
    // expected n times.
    for (const int start : {1, 2}) {
        SCOPED_TRACE(start);
        form->doStart->click();
        ASSERT_TRUE(form->StreamsRunning);
        Advance(2000);
        std::vector<TMultiCli>& clients = form->Tables.ChannelInfos[1].Clients;
        // Counting begins only once every client past index 0 has loaded the library, so a count
        // is not taken before all 20 sessions could have logged.
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(clients.begin() + 1, clients.end(), [](const TMultiCli& client) {
                return client.IpLog->SslContext()->SslLibraryLoaded();
            });
        })) << "every session has loaded the library";
        EXPECT_EQ(form->Count("SSL Version: " + TSslContext::SslVersionText() + ", Dir: "), start);
        EXPECT_EQ(form->Count("Warning, SSL Server Certificate Not Verified, No CA Bundle File Set"), start);
        form->doStop->click();
        ASSERT_FALSE(form->StreamsRunning);
    }
}

TEST_F(StreamsTest, TlsServerChannelSendsToATlsClientAndLogsItsCertificateOnce)
{
    // Two servers with the same certificate on two free ports; only the first one's subject is
    // logged, as Host #0.
    const std::string first = std::to_string(FreeLoopbackPort());
    const std::string second = std::to_string(FreeLoopbackPort());
    TNetworkRow row("Server", "TCP Server", "Serial");
    row.Ssl = "True";
    row.LocalIp = "127.0.0.1";
    row.LocalPort = first;
    row.RemoteIp = "";
    row.OftenBy = "2";
    TNetworkRow other = row;
    other.Name = "Other";
    other.LocalPort = second;
    WriteSettings(ServerCertOptions(TestPki().cert("server"), TestPki().key("server")), SerialLineType, {row, other});
    Open();
    form->doStart->click();
    ASSERT_TRUE(form->StreamsRunning);
    EXPECT_EQ(form->Count("Host #0 SSL Certificate Subject: CN = localhost"), 1) << "the first server's only";
    EXPECT_EQ(form->Count("TCP/IP Server Host Validation"), 0);
    EXPECT_EQ(form->Count("!!! WARNING, SSL Certificate Expires: "), 0);
    EXPECT_EQ(form->Count("Listening on 127.0.0.1:" + first + " (SSL)"), 1);

    // s_client connects to the first server only; -quiet makes its output just the received data
    // that is matched below.
    OpensslPeer client({"s_client", "-connect", QString::fromStdString("127.0.0.1:" + first), "-quiet"});
    ASSERT_TRUE(client.waitForOutput("L1\r\nL2\r\n")) << client.output();
    Advance(1000);
    ASSERT_TRUE(client.waitForOutput("L1\r\nL2\r\nL3\r\nL4\r\n")) << client.output();
}

TEST_F(StreamsTest, TlsServerCertificateProblemsAreLoggedAtStart)
{
    // One certificate and key pairing: a TestPki certificate name, a key path, a log text expected
    // once (empty for none) and the number of expiry warnings expected.
    struct Case
    {
        std::string cert;
        std::string key;
        std::string logged;
        int warnings;
        bool starts = true; // a server whose key cannot be loaded does not, nor counts as started
    };
    // The expires-10 certificate draws one expiry warning and expires-31 none. The missing and the
    // locked key each log a validation error, and their server does not start.
    const std::vector<Case> cases = {
        {"expires-10", TestPki().key("expires-10"), "", 1},
        {"expires-31", TestPki().key("expires-31"), "", 0},
        {"server", TestPki().file("missing.key"),
         "TCP/IP Server Host Validation Errors: \r\nHost #0 Can Not Open SSL Private Key File: " +
             TestPki().file("missing.key"),
         0, false},
        {"server", TestPki().file("server-locked.key"),
         "TCP/IP Server Host Validation Errors: \r\nHost #0 Can Not Load SSL Private Key: " +
             TestPki().file("server-locked.key") + " - Password Missing (",
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cert);
        TNetworkRow row("Server", "TCP Server", "Serial");
        row.Ssl = "True";
        row.LocalIp = "127.0.0.1";
        row.LocalPort = std::to_string(FreeLoopbackPort());
        row.RemoteIp = "";
        WriteSettings(ServerCertOptions(TestPki().cert(c.cert), c.key), SerialLineType, {row});
        Open();
        form->doStart->click();
        const std::string warning = "!!! WARNING, SSL Certificate Expires: ";
        EXPECT_EQ(form->Count(warning), c.warnings);
        if (c.warnings > 0) {
            // The warning must carry the host's CertExpireDate in the "ddddd" format, checked
            // through the first server host of channel 1.
            const TNetHost& host = form->Tables.ChannelInfos[1].Clients[1].IpLog->SrvHosts().front();
            EXPECT_EQ(form->Count(warning + FormatDateTime("ddddd", host.CertExpireDate)), 1);
        }
        if (!c.logged.empty()) {
            EXPECT_EQ(form->Count(c.logged), 1);
        }
        // The started count must read 1 for a server that starts and 0 for one whose key fails.
        EXPECT_EQ(form->Count(std::string("Number of Data Streams Started: ") + (c.starts ? "1" : "0")), 1);
        EXPECT_EQ(form->StreamsRunning, c.starts);
        form->doStop->click();
        // The form is dropped so that the next case's Open starts with a new form and log, and the
        // counts are not carried over.
        form.reset();
    }
}

} // namespace
