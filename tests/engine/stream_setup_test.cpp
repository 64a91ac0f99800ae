/*
 * Checks how channel rows and engine settings become a configured network session or serial port
 * through ApplySessionSettings, ApplyConnectionSettings, AddServerHost and ApplySerialSettings,
 * reading back the resulting fields. NetworkChannel builds an IPv6 simple-text channel named Lab,
 * which each test varies by type, client count, data format or TLS. The server-host test applies
 * AddServerHost after ApplySessionSettings on the same session.
 */
#include "comport/com_port.h"
#include "engine/stream_setup.h"
#include "ipstream/ip_strm_log.h"

#include <gtest/gtest.h>

namespace {

TChannelInfo NetworkChannel(std::int32_t chanType, std::int32_t clients)
{
    TChannelInfo channel;
    channel.ChanName = "Lab";
    channel.ChanType = chanType;
    channel.TotClients = clients;
    // Clients is sized one past the client count so clients can be addressed from 1 to clients; 3
    // clients give 4 entries.
    channel.Clients.resize(static_cast<std::size_t>(clients) + 1);
    channel.DataFormat = dfSimpleText;
    channel.NetFamily = FamilyIPv6;
    channel.NetRemHost = "::1";
    channel.NetRemPort = "5020";
    channel.NetLocalIP = "::";
    channel.NetLocalPort = "5021";
    return channel;
}

TEST(SessionSetup, TitlesAndTagsCarryChannelAndClient)
{
    const TChannelInfo lab = NetworkChannel(ctTcpClient, 3);
    const std::int32_t index = 7;
    // Each client of one channel gets its own title and tag.
    for (std::int32_t client = 1; client <= 3; ++client) {
        TIpStrmLog session;
        ApplySessionSettings(session, lab, index, client, TEngineSettings());
        EXPECT_EQ(session.LogTitle, "Lab-" + std::to_string(client));
        // The tag packs the client above the low 16 bits and the channel index below them: client
        // 2 of channel 7 gives 2 × 65536 + 7 = 131079, which TagChannel and TagClient take apart
        // again.
        EXPECT_EQ(session.Tag, client * 65536 + index);
        EXPECT_EQ(TagChannel(session.Tag), index);
        EXPECT_EQ(TagClient(session.Tag), client);
    }
    // A one-client channel keeps the bare channel name as its title, with no client suffix.
    EXPECT_EQ(SessionTitle(NetworkChannel(ctTcpClient, 1), 1), "Lab");
}

TEST(SessionSetup, PropertiesFollowTheChannel)
{
    TEngineSettings settings;
    settings.NetworkSslCliCertAuth_Text = "/etc/ca.pem";
    // The protocol follows the channel type and the line end follows the data format (CR LF only
    // for HTTP POST here); the socket limit is 5 for a server and 1 for a client.
    const struct
    {
        std::int32_t chanType;
        std::int32_t dataFormat;
        TStrmLogProtocol protocol;
        TStrmLineEnd lineEnd;
        int maxSockets;
    } cases[] = {
        {ctUdpClient, dfSimpleText, logprotUdpClient, lineendCR, 1},
        {ctTcpServer, dfMaskedText, logprotTcpServer, lineendCR, 5},
        {ctTcpClient, dfHttpPost, logprotTcpClient, lineendCRLF, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chanType);
        TChannelInfo channel = NetworkChannel(c.chanType, 1);
        channel.DataFormat = c.dataFormat;
        TIpStrmLog session;
        ApplySessionSettings(session, channel, 2, 1, settings);
        EXPECT_EQ(session.LogProtocol, c.protocol);
        EXPECT_EQ(session.LineEndType, c.lineEnd);
        EXPECT_EQ(session.MaxSockets(), c.maxSockets);
        // The fields below are expected to be the same in every case, coming from the channel's
        // IPv6 addresses and the fixed session options.
        EXPECT_EQ(session.SocFamily, sfIPv6);
        EXPECT_FALSE(session.ForceSsl);
        EXPECT_FALSE(session.AddCRLF);
        EXPECT_EQ(session.MaxLineLen, 2048);
        EXPECT_FALSE(session.StripControls);
        EXPECT_TRUE(session.RawData);
        EXPECT_EQ(session.RemoteHost(), "::1");
        EXPECT_EQ(session.RemoteIpPort, "5020");
        EXPECT_EQ(session.LocalIpAddr, "::");
        EXPECT_EQ(session.LocalIpPort, "5021");
        // The SSL root file comes from the client CA bundle setting.
        EXPECT_EQ(session.LogSslRootFile(), "/etc/ca.pem");
        const TLogOptions& options = session.NetLogger()->LogOptions;
        // Event and protocol-information logging are on; protocol errors and socket information
        // are off.
        EXPECT_TRUE(options.Contains(loDestEvent) && options.Contains(loProtSpecInfo));
        EXPECT_FALSE(options.Contains(loProtSpecErr) || options.Contains(loWsockInfo));
    }
}

TEST(SessionSetup, ACaBundleSettingTurnsServerVerificationOn)
{
    // An empty bundle is expected to leave server verification off, and any bundle path turns on
    // bundle verification.
    for (const std::string bundle : {"", "/etc/ca.pem"}) {
        TEngineSettings settings;
        settings.NetworkSslCliCertAuth_Text = bundle;
        // Security item index 6 is expected to give TLS 1.3 for the client, whatever the bundle.
        settings.NetworkSslCliSecurity_ItemIndex = 6;
        TIpStrmLog session;
        ApplySessionSettings(session, NetworkChannel(ctTcpClient, 1), 1, 1, settings);
        EXPECT_EQ(session.LogSslVerMethod, bundle.empty() ? logSslVerNone : logSslVerBundle) << bundle;
        EXPECT_EQ(session.LogSslCliSecurity(), sslCliSecTls13) << bundle;
    }
}

TEST(SessionSetup, ConnectionSettingsAreTruncatedAndBounded)
{
    const struct
    {
        double attempts;
        double waitSecs;
        int retryAttempts;
        int retryWaitSecs;
    } cases[] = {{20, 30, 20, 30}, {-1, 3, 0, 60}, {2.7, 5.9, 2, 5}, {0, 4.99, 0, 60}};
    // Counts and waits are truncated toward zero, a negative count becomes 0, and a wait under 5
    // seconds becomes 60: 2.7 and 5.9 give 2 and 5, while -1 and 3 give 0 and 60.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attempts);
        TEngineSettings settings;
        settings.NetworkAttempts_Value = c.attempts;
        settings.NetworkWaitSecs_Value = c.waitSecs;
        // The keep-alive of 45.8 is truncated to 45, and the no-ping option turns CheckPing off.
        settings.NetworkKeepAliveSecs_Value = 45.8;
        settings.NetworkNoPing_Checked = true;
        TIpStrmLog session;
        // Set false first, so the check shows that ApplyConnectionSettings turns reconnecting on.
        session.AutoReconnect = false;
        ApplyConnectionSettings(session, settings);
        EXPECT_EQ(session.RetryAttempts, c.retryAttempts);
        EXPECT_EQ(session.RetryWaitSecs, c.retryWaitSecs);
        EXPECT_FALSE(session.CheckPing);
        EXPECT_TRUE(session.AutoReconnect);
        EXPECT_EQ(session.KeepAliveSecs, 45);
    }
}

TEST(SessionSetup, ServerHostBindingWithAndWithoutTls)
{
    TEngineSettings settings;
    settings.NetworkSslDomainName_Text = "gen.example";
    // The blanks and the tab around the file names are expected to be trimmed.
    settings.NetworkSslCert_Text = "  cert.pem ";
    settings.NetworkSslPrvKey_Text = "key.pem\t";
    // Security level index 9 is expected to give TLS 1.3 only on the server host.
    settings.NetworkSslSecLevel_ItemIndex = 9;

    TChannelInfo plain = NetworkChannel(ctTcpServer, 1);
    TIpStrmLog plainSession;
    ApplySessionSettings(plainSession, plain, 1, 1, settings);
    // AddServerHost follows ApplySessionSettings on the same session and adds one host bound to
    // the channel's local address and port.
    AddServerHost(plainSession, plain, settings);
    ASSERT_EQ(plainSession.SrvHosts().size(), 1u);
    const TNetHost& host = plainSession.SrvHosts()[0];
    EXPECT_TRUE(host.HostEnabled);
    // Without TLS the host takes the name MyHost, and the port goes to the non-SSL binding.
    EXPECT_EQ(host.HostNames, std::vector<std::string>{"MyHost"});
    EXPECT_EQ(host.BindIpAddr, "::");
    EXPECT_EQ(host.BindNonPort, 5021);
    EXPECT_EQ(host.BindSslPort, 0);
    EXPECT_EQ(host.HostTag, "TCPServer");
    EXPECT_EQ(host.Descr, "TCPServer");
    EXPECT_EQ(plainSession.MaxSockets(), 5);

    TChannelInfo tls = NetworkChannel(ctTcpServer, 1);
    // With TLS, ForceSsl is set, the port moves to the SSL binding and the host name comes from
    // the SSL domain setting.
    tls.UseSsl = true;
    TIpStrmLog tlsSession;
    ApplySessionSettings(tlsSession, tls, 1, 1, settings);
    AddServerHost(tlsSession, tls, settings);
    const TNetHost& tlsHost = tlsSession.SrvHosts()[0];
    EXPECT_TRUE(tlsSession.ForceSsl);
    EXPECT_EQ(tlsHost.HostNames, std::vector<std::string>{"gen.example"});
    EXPECT_EQ(tlsHost.BindNonPort, 0);
    EXPECT_EQ(tlsHost.BindSslPort, 5021);
    EXPECT_EQ(tlsHost.SslSrvSecurity, sslSrvSecTls13Only);
    EXPECT_EQ(tlsHost.SslCert, "cert.pem");
    EXPECT_EQ(tlsHost.SslKey, "key.pem");
}

TEST(SerialSetup, PortSettingsAndLevelsInForce)
{
    TChannelInfo channel;
    channel.ComName = "ttyUSB3";
    channel.BaudRate = 19200;
    TComPort port;
    // The 4 passed here becomes the port's tag.
    ApplySerialSettings(port, channel, 4);
    EXPECT_EQ(port.DeviceName(), "ttyUSB3");
    EXPECT_EQ(port.Baud(), 19200);
    EXPECT_EQ(port.Tag(), 4);
    // The buffer sizes and levels are fixed values, not taken from the channel.
    EXPECT_EQ(port.InSize(), 2000);
    EXPECT_EQ(port.OutSize(), 65000);
    EXPECT_EQ(port.BufferLevels().Full, 1000);
    EXPECT_EQ(port.BufferLevels().Resume, 100); // the resume level above the full level gives way
    EXPECT_EQ(port.HWFlowOptions(), hwfUseDTR | hwfUseRTS);
    EXPECT_EQ(port.SWFlowOptions(), TSwFlowOptions::swfBoth);
    // Opening is expected to fail here; only the applied settings are checked.
    EXPECT_FALSE(port.Open());
}

} // namespace
