/*
 * Applies a channel's settings to its serial port and to its network sessions, and encodes each
 * session's channel and client into its tag. It also checks the settings for a client channel's
 * remote port and for an unverified TLS server, and frees sessions without callbacks. The caller
 * applies the session settings, then optionally the server host and connection settings, and frees
 * each session through FreeSession.
 */
#include "engine/stream_setup.h"

#include "comport/com_port.h"
#include "engine/whole_setting.h"
#include "helpers/general.h"
#include "ipstream/decimal_text.h"
#include "ipstream/ip_strm_log.h"
#include "platform/exception.h"
#include "platform/text_trim.h"

namespace {

// These fixed buffer, line and socket sizes are applied unchanged to every port and session below.
constexpr int SerialInSize = 2000;
constexpr int SerialOutSize = 65000;
constexpr int SerialBufferFull = 1000;
constexpr int SerialBufferResume = 5000;
constexpr int SessionMaxLineLen = 2048;
constexpr int ServerMaxSockets = 5;
const char* const ServerHostName = "MyHost";
const char* const ServerHostTag = "TCPServer";

TStrmLogProtocol ProtocolOf(std::int32_t chanType)
{
    // Every channel type other than TCP server or TCP client is logged as a UDP client.
    switch (chanType) {
    case ctTcpServer:
        return logprotTcpServer;
    case ctTcpClient:
        return logprotTcpClient;
    default:
        return logprotUdpClient;
    }
}

bool IsHttpFormat(std::int32_t format)
{
    return format == dfHttpGet || format == dfHttpPost || format == dfHttpPut;
}

// A CA bundle named in the settings is there to verify servers against; without one nothing is.
bool VerifiesServers(const TEngineSettings& settings)
{
    return !settings.NetworkSslCliCertAuth_Text.empty();
}

} // namespace

std::string SessionTitle(const TChannelInfo& channel, std::int32_t client)
{
    // For example, channel "Feed" with three clients titles client 2 as "Feed-2"; a channel with
    // one client keeps the bare name.
    return channel.TotClients >= 2 ? channel.ChanName + "-" + std::to_string(client) : channel.ChanName;
}

int SessionTag(std::int32_t channel, std::int32_t client)
{
    // For example, channel 3 and client 2 give (2 << 16) | 3 = 131075. Only the low 16 bits of the
    // channel are kept.
    return static_cast<int>((static_cast<std::uint32_t>(client) << 16) |
                            (static_cast<std::uint32_t>(channel) & 0xFFFF));
}

std::int32_t TagChannel(int tag)
{
    // This is the inverse of SessionTag: 131075 gives channel 3.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(tag) & 0xFFFF);
}

std::int32_t TagClient(int tag)
{
    // The high 16 bits give the client, so 131075 gives client 2.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(tag) >> 16);
}

void ApplySerialSettings(TComPort& port, const TChannelInfo& channel, std::int32_t channelIndex)
{
    port.SetDeviceName(channel.ComName);
    port.SetInSize(SerialInSize);
    port.SetOutSize(SerialOutSize);
    port.SetBufferFull(SerialBufferFull);
    port.SetBufferResume(SerialBufferResume);
    port.SetHWFlowOptions(hwfUseDTR | hwfUseRTS);
    port.SetSWFlowOptions(TSwFlowOptions::swfBoth);
    // The tag is the channel index, so the port's events can be mapped back to their channel.
    port.SetTag(channelIndex);
    port.SetBaud(channel.BaudRate);
}

void ApplySessionSettings(TIpStrmLog& session, const TChannelInfo& channel, std::int32_t channelIndex,
                          std::int32_t client, const TEngineSettings& settings)
{
    session.LogProtocol = ProtocolOf(channel.ChanType);
    session.SocFamily = static_cast<TSocketFamily>(channel.NetFamily);
    // ForceSsl is only ever set here, never cleared, so a channel without SSL leaves it as the
    // session had it.
    if (channel.UseSsl) {
        session.ForceSsl = true;
    }
    session.Tag = SessionTag(channelIndex, client);
    session.LogTitle = SessionTitle(channel, client);
    session.AddCRLF = false;
    // The default is one socket; only a TCP server raises the count to ServerMaxSockets.
    session.SetMaxSockets(1);
    if (session.LogProtocol == logprotTcpServer) {
        session.SetMaxSockets(ServerMaxSockets);
    }
    // The HTTP formats end lines in CR LF; every other format ends them in CR alone.
    session.LineEndType = IsHttpFormat(channel.DataFormat) ? lineendCRLF : lineendCR;
    session.MaxLineLen = SessionMaxLineLen;
    session.StripControls = false;
    session.RawData = true;
    session.MaxRecvData = 0;
    session.NetLogger()->LogOptions = {loDestEvent, loProtSpecInfo};
    session.SetRemoteHost(channel.NetRemHost);
    session.RemoteIpPort = channel.NetRemPort;
    session.LocalIpAddr = channel.NetLocalIP;
    session.LocalIpPort = channel.NetLocalPort;
    // The root file is passed on even when it is empty; bundle verification is chosen only when a
    // bundle is named.
    session.SetLogSslRootFile(settings.NetworkSslCliCertAuth_Text);
    if (VerifiesServers(settings)) {
        session.LogSslVerMethod = logSslVerBundle;
    }
    session.SetLogSslCliSecurity(ClientSecurityOf(settings.NetworkSslCliSecurity_ItemIndex));
}

std::string UnverifiedServerWarning(const TChannelInfo& channel, const TEngineSettings& settings)
{
    // The warning is given only for a TCP client channel that uses SSL while no CA bundle is set.
    if (channel.ChanType != ctTcpClient || !channel.UseSsl || VerifiesServers(settings)) {
        return {};
    }
    return "Warning, SSL Server Certificate Not Verified, No CA Bundle File Set";
}

std::string RemotePortError(const TChannelInfo& channel)
{
    // Only UDP and TCP client channels have a remote port to check; any other channel gives an
    // empty result.
    if (channel.ChanType != ctUdpClient && channel.ChanType != ctTcpClient) {
        return {};
    }
    try {
        // ReadPort is called only to see whether it throws; its value is not kept.
        ReadPort(channel.NetRemPort);
    } catch (const std::exception& error) {
        // The result reads "Error Starting - <reason>, Remote Port <text>", with the port text as
        // stored.
        return "Error Starting - " + ExceptionText(error) + ", Remote Port " + channel.NetRemPort;
    }
    return {};
}

void AddServerHost(TIpStrmLog& session, const TChannelInfo& channel, const TEngineSettings& settings)
{
    session.SetMaxSockets(ServerMaxSockets);
    TNetHost host;
    host.HostEnabled = true;
    host.BindIpAddr = channel.NetLocalIP;
    host.HostTag = ServerHostTag;
    host.Descr = ServerHostTag;
    host.CertSupplierKind = SupplierNone;
    // With SSL the host binds its SSL port and takes the domain name and the trimmed certificate,
    // key, password and chain. Without SSL it binds the plain port under the fixed host name.
    if (channel.UseSsl) {
        host.HostNames = {settings.NetworkSslDomainName_Text};
        host.BindSslPort = TextToInt(channel.NetLocalPort);
        host.SslSrvSecurity = ServerSecurityOf(settings.NetworkSslSecLevel_ItemIndex);
        host.SslCert = TrimBlanksAndControls(settings.NetworkSslCert_Text);
        host.SslKey = TrimBlanksAndControls(settings.NetworkSslPrvKey_Text);
        host.SslPassword = TrimBlanksAndControls(settings.NetworkSslPassword_Text);
        host.SslInter = TrimBlanksAndControls(settings.NetworkSslCAChain_Text);
    } else {
        host.HostNames = {ServerHostName};
        host.BindNonPort = TextToInt(channel.NetLocalPort);
    }
    // The host is added to the session's list of server hosts; earlier entries are not removed.
    session.SrvHosts().push_back(std::move(host));
}

void ApplyConnectionSettings(TIpStrmLog& session, const TEngineSettings& settings)
{
    // Ping is on unless the no-ping box is checked. Reconnection is always on, whatever the
    // settings.
    session.CheckPing = !settings.NetworkNoPing_Checked;
    session.RetryAttempts = RetryAttemptsOf(settings.NetworkAttempts_Value);
    session.RetryWaitSecs = RetryWaitSecsOf(settings.NetworkWaitSecs_Value);
    session.AutoReconnect = true;
    session.KeepAliveSecs = TruncSetting(settings.NetworkKeepAliveSecs_Value);
}

void FreeSession(std::unique_ptr<TIpStrmLog>& session)
{
    // The session is moved out first, so the caller's pointer is already null while the session is
    // destroyed; a null pointer returns at once.
    std::unique_ptr<TIpStrmLog> held = std::move(session);
    if (!held) {
        return;
    }
    // The change, progress and receive handlers are cleared before destruction, so none of them
    // can reach the owner from the destructor.
    held->onLogChangeEvent = nullptr;
    held->onLogProgEvent = nullptr;
    held->onLogRecvEvent = nullptr;
    held.reset();
}
