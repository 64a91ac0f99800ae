#include "comport/com_port.h"
#include "engine/form_main.h"
#include "engine/http_response.h"
#include "engine/info_log.h"
#include "engine/lines/escape_expander.h"
#include "engine/progress_list.h"
#include "engine/serial_receive.h"
#include "engine/stream_setup.h"
#include "ipstream/ip_strm_log.h"
#include "platform/exception.h"
#include "platform/text_trim.h"

#include <limits>

namespace {

constexpr std::size_t ReceivedDataShown = 80;

} // namespace

void TFormMain::ComPortTriggerAvail(TComPort* port, quint16 count)
{
    if (count == 0 || port == nullptr) {
        return;
    }
    const std::int32_t channel = port->Tag();
    if (channel < 1 || channel > Tables.TotChannels) {
        return; // the characters stay in the port
    }
    TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(channel)];
    try {
        for (quint16 n = 0; n < count; ++n) {
            char ch = 0;
            try {
                ch = port->ReadChar();
            } catch (const std::exception&) {
                return; // what was read so far waits in the line for the next event
            }
            if (std::optional<std::string> line = AddSerialChar(chan, ch)) {
                chan.Clients[1].RecvText = std::move(*line);
                AddInfoLog(channel, lkLongTime, "Rcvd Data: " + chan.Clients[1].RecvText);
            }
        }
    } catch (const std::exception& error) {
        AddInfoLog(channel, lkLongTime, "Exception Get Line - " + ExceptionText(error));
    }
}

namespace {

// The channel and client a session event is about, or channel 0 when it has none. Out of range numbers
// become channel 1 or client 1 when `fallBack`, else channel 0.
std::pair<std::int32_t, std::int32_t> EventClient(const TChannelTables& tables, const TIpStrmLog* sender,
                                                  bool fallBack)
{
    if (sender == nullptr || tables.TotChannels < 1) {
        return {0, 0};
    }
    std::int32_t channel = TagChannel(sender->Tag);
    std::int32_t client = TagClient(sender->Tag);
    if (channel < 1 || channel > tables.TotChannels) {
        if (!fallBack) {
            return {0, 0};
        }
        channel = 1;
    }
    const TChannelInfo& chan = tables.ChannelInfos[static_cast<std::size_t>(channel)];
    if (client < 1 || client > chan.TotClients) {
        if (!fallBack) {
            return {0, 0};
        }
        client = 1;
    }
    return {channel, client};
}

} // namespace

void TFormMain::IpLogChangeEvent(TIpStrmLog* sender, int /*socnr*/, TStrmLogState logState)
{
    const auto [channel, client] = EventClient(Tables, sender, true);
    if (channel == 0) {
        return;
    }
    TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(channel)];
    TMultiCli& cli = chan.Clients[static_cast<std::size_t>(client)];
    switch (logState) {
    case logstateNone: {
        // Straight from OK only when the server closed after a complete answer. With URLs of the list left,
        // the next connection takes the next one, at its send time.
        if (chan.HttpMode && cli.CliState == csOK && cli.HttpDiscTrg == TriggerDisabled) {
            cli.HttpResumeList = true;
            cli.RestartTrg = cli.SendTrg;
        }
        cli.CliState = csNone;
        const std::string part = TrimBlanksAndControls(cli.RecvText);
        if (!part.empty()) {
            AddInfoLog(channel, lkLongTime, "HTTP Response Part:  - " + part);
        }
        cli.RecvText.clear();
        break;
    }
    case logstateStart:
        cli.CliState = csStarting;
        break;
    case logstateOK: {
        cli.CliState = csOK;
        const TStrmChanInfo info = sender->GetChanInfo(0);
        cli.SessLocalIp = info.LocalAddr;
        cli.SessLocalPort = info.LocalPort;
        if (!cli.HttpResumeList) {
            cli.SessLines = 0;
        }
        cli.HttpResumeList = false;
        cli.LineTemplate = lines::ExpandEscapes(*this, channel, client, chan.DataText, false);
        const std::int32_t session = chan.NextSessionNr;
        // After the largest number, numbering starts again at 1 rather than turning negative.
        chan.NextSessionNr = session == std::numeric_limits<std::int32_t>::max() ? 1 : session + 1;
        ++chan.TotSessions;
        if (!cli.LogSuspended && chan.TotClients > 1) {
            std::string message =
                "Connected Client " + std::to_string(client) + ", Session " + std::to_string(session);
            if (chan.LinesPerSession > 0) {
                message += ", Maximum Lines " + std::to_string(chan.LinesPerSession);
            }
            AddInfoLog(channel, lkLongTime, message + ": " + TrimBlanksAndControls(cli.LineTemplate));
        }
        if (!Settings.LogFileConn_Checked && !chan.HttpMode) {
            cli.LogSuspended = true;
        }
        cli.SendTrg = TriggerImmediate;
        cli.RecvText.clear();
        break;
    }
    case logstateStopping:
        cli.CliState = csStopping;
        break;
    case logstateHandshake:
    case logstateOKStream:
        break;
    }
}

void TFormMain::IpLogProgEvent(TIpStrmLog* sender, int /*socnr*/, TLogOption logOption,
                               const std::string& msg)
{
    const auto [channel, client] = EventClient(Tables, sender, false);
    if (channel == 0) {
        return;
    }
    const TMultiCli& cli =
        Tables.ChannelInfos[static_cast<std::size_t>(channel)].Clients[static_cast<std::size_t>(client)];
    if (cli.LogSuspended) {
        return;
    }
    // A session's message begins with its title; an error without one (a TCP server's failed listen or
    // host check) takes the channel's prefix, so that the user can tell which channel failed.
    const bool titled = msg.starts_with(sender->LogTitle + " ");
    AddInfoLog(titled || logOption != loProtSpecErr ? 0 : channel, lkLongTime, msg);
}

// Logged whatever the connection log option: these lines were counted as sent. The channel's total
// counts a line once, and only when no connection delivered it.
void TFormMain::IpLogNotDelivered(TIpStrmLog* sender, int /*socnr*/, std::int64_t /*lines*/,
                                  std::int64_t undelivered, const std::string& msg)
{
    if (const std::int32_t channel = EventClient(Tables, sender, false).first; channel != 0) {
        Tables.ChannelInfos[static_cast<std::size_t>(channel)].NotDelivered += undelivered;
    }
    AddInfoLog(0, lkLongTime, msg); // the message begins with the session's title
}

void TFormMain::IpLogRecvEvent(TIpStrmLog* sender, int socnr, const std::string& line)
{
    const auto [channel, client] = EventClient(Tables, sender, true);
    if (channel == 0) {
        return;
    }
    TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(channel)];
    if (!chan.HttpMode) {
        AddInfoLog(channel, lkLongTime, "Received Data  - " + line.substr(0, ReceivedDataShown));
        return;
    }
    TMultiCli& cli = chan.Clients[static_cast<std::size_t>(client)];
    // Once the length is known, the rest is only counted by the session.
    if (cli.HttpRespLen == 0) {
        const std::size_t headerEnd = AddHttpHeaderText(cli.RecvText, line);
        if (headerEnd == std::string::npos) {
            return;
        }
        cli.HttpRespLen = HttpResponseLength(cli.RecvText, headerEnd);
        sender->MaxRecvData = cli.HttpRespLen;
    }
    // Without a length the response is complete with its header block.
    if (sender->GetRecvTotal(socnr) < cli.HttpRespLen) {
        return;
    }
    CompleteHttpResponse(channel, client, *sender, socnr);
}

void TFormMain::CompleteHttpResponse(std::int32_t channel, std::int32_t client, TIpStrmLog& session,
                                     int socnr)
{
    TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(channel)];
    TMultiCli& cli = chan.Clients[static_cast<std::size_t>(client)];
    session.MaxRecvData = 0;
    // Many servers close after each answer; that ends the request, not the list.
    session.ExpectPeerClose(socnr);
    // The session stays open for the next URL; after the last one the timer closes it.
    const bool closing = cli.SessLines >= chan.HttpUrlCount;
    cli.HttpDiscTrg = closing ? TriggerImmediate : TriggerDisabled;
    if (client == 1) {
        if (const std::optional<std::string> result = HttpResultText(cli.RecvText)) {
            SetRowText(channel, pcResult, *result);
        }
        if (!cli.LogSuspended) {
            AddInfoLog(channel, lkLongTime, "HTTP Response Completed:  - " + cli.RecvText);
            if (closing && !Settings.LogFileConn_Checked) {
                AddInfoLog(channel, lkLongTime, "Logging now Suspended for Future HTTP Requests");
            }
        }
    }
    cli.RecvText.clear();
    if (closing && !Settings.LogFileConn_Checked) {
        cli.LogSuspended = true;
    }
    cli.HttpRespLen = 0;
}
