/*
 * Drives the streams from the main timer. Each tick stops the timer, takes CurTime and runs
 * RunTick. A scope guard then flushes the log and restarts the timer, even when the tick throws.
 * While streams run, RunTick serves every live channel and client. ServeClient handles, in order,
 * a due restart, an outstanding HTTP request and the send time, then sends through the serial or
 * network path. lines::BuildLine fills cli.LastLine, which is then sent and counted in
 * CliTotLines, TotLines and SessLines. The stop code reads these counters and the not-delivered
 * counts.
 */
#include "comport/com_port.h"
#include "engine/form_main.h"
#include "engine/info_log.h"
#include "engine/lines/escape_expander.h"
#include "engine/lines/line_builder.h"
#include "engine/progress_list.h"
#include "engine/send_schedule.h"
#include "helpers/general.h"
#include "ipstream/ip_strm_log.h"
#include "ipstream/not_delivered_text.h"
#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/text_trim.h"

#include <QLabel>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// Seconds after an HTTP disconnect before the session is restarted.
constexpr std::int64_t HttpRestartDelaySecs = 5;

// Each line counts for the client and for the channel: ShowTotals sums the client counts, while
// the grid shows the channel's count.
void CountSentLine(TChannelInfo& chan, TMultiCli& cli)
{
    ++cli.CliTotLines;
    ++chan.TotLines;
}

// For these formats ShowChannelProgress leaves the Total and Last Line columns alone.
bool KeepsItsColumns(std::int32_t dataFormat)
{
    return dataFormat == dfBinaryFileOnce || dataFormat == dfBinaryFileRepeat;
}

} // namespace

void TFormMain::MainTimerTimer()
{
    // The timer stays stopped while the tick runs and only the guard restarts it, so ticks never
    // overlap and each interval counts from the end of the previous tick.
    MainTimer->stop();
    // Every duration shown in this tick is measured against this one CurTime.
    CurTime = Now();
    // Runs even when an error leaves the tick early; the error then goes on to the exception handler.
    const auto endOfTick = qScopeGuard([this] {
        if (infoLog_->DisplayDue()) {
            FlushInfoLog();
        }
        // No line waits in the file's buffer longer than a tick, so a crash loses at most that.
        infoLog_->WriteOutFile();
        MainTimer->start();
    });
    RunTick();
}

void TFormMain::RunTick()
{
    // Checked before StreamsRunning, so the log file moves to the new date even while everything
    // is stopped.
    if (TriggerReached(LogCloseTrg)) {
        LogCloseTrg = TriggerNowPlusMins(1);
        CloseInfoLog(); // the next line reopens the file under the current date
    }
    if (!StreamsRunning) {
        return;
    }
    if (TriggerReached(HourlyTrg)) {
        // Set to 60 minutes from now rather than from the due time, so a late tick delays the
        // later reports too.
        HourlyTrg = TriggerNowPlusMins(60);
        AddInfoLog(0, lkDateTime, "Hourly Report");
        ReportStatus();
        // Shown afresh, in case the desktop lost the icon.
        if (TrayIcon->isVisible()) {
            TrayIcon->hide();
            TrayIcon->show();
        }
    }
    for (std::int32_t i = 1; i <= Tables.TotChannels; ++i) {
        const TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(i)];
        // StopChannelClients sets ChanType to ctNone, and channels without a data format are
        // skipped too.
        if (chan.ChanType > ctNone && chan.DataFormat > dfNone) {
            ServeChannel(i);
        }
    }
    // Runs after every channel has been served, so the totals include this tick's lines.
    ShowTotals();
}

void TFormMain::ServeChannel(std::int32_t channel)
{
    TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(channel)];
    std::int32_t okCount = 0;
    for (std::int32_t j = 1; j <= chan.TotClients; ++j) {
        // Counted before the client is served, so okCount reflects each client's state at the
        // start of the tick.
        if (chan.Clients[static_cast<std::size_t>(j)].CliState == csOK) {
            ++okCount;
        }
        // One client's failure must not starve the clients and channels after it.
        try {
            ServeClient(channel, j);
        } catch (const std::exception& error) {
            AddInfoLog(channel, lkLongTime, "General Exception - " + ExceptionText(error));
        }
    }
    ShowChannelProgress(channel, okCount);
}

void TFormMain::ServeClient(std::int32_t channel, std::int32_t client)
{
    TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(channel)];
    TMultiCli& cli = chan.Clients[static_cast<std::size_t>(client)];
    // A due restart takes the whole send time: nothing is sent in the same tick.
    if (TriggerReached(cli.RestartTrg)) {
        RestartSession(channel, cli);
        return;
    }
    // An HTTP client sends nothing while a request is outstanding.
    if (chan.HttpMode && cli.HttpDiscTrg != TriggerDisabled) {
        if (TriggerReached(cli.HttpDiscTrg)) {
            cli.HttpDiscTrg = TriggerDisabled;
            DisconnectSession(channel, cli, HttpRestartDelaySecs);
        }
        return;
    }
    if (!TriggerReached(cli.SendTrg)) {
        return;
    }
    // The next send time is derived from the previous one and a random interval drawn from
    // IntervalMs. It is set before sending, so a send that throws does not make the client retry
    // on every tick.
    cli.SendTrg = NextSendTrigger(cli.SendTrg, DrawSendInterval(chan.IntervalMs, Random));
    if (chan.ChanType == ctSerial) {
        // The DSR check comes first, so a client it halts sends nothing in this send time.
        ControlDsr(channel, cli);
        SendSerialLines(channel);
        return;
    }
    SendNetworkLines(channel, client);
    // This send time's lines leave now, not at the end of the tick.
    if (cli.IpLog) {
        cli.IpLog->FlushSends();
    }
}

void TFormMain::RestartSession(std::int32_t channel, TMultiCli& cli)
{
    try {
        // The server ended the connection; the session itself is still started.
        if (cli.IpLog && cli.HttpResumeList) {
            cli.IpLog->StopStream();
        }
        // Restarted only once the session reports everything stopped; otherwise RestartTrg stays
        // due and the next tick tries again.
        if (cli.IpLog && cli.IpLog->AllStopped()) {
            cli.RestartTrg = TriggerDisabled;
            // Resetting SessLines makes SendNetworkLines open the new session with the device-id
            // line. An HTTP resume keeps the count, so no device-id line is sent.
            if (!cli.HttpResumeList) {
                cli.SessLines = 0;
            }
            cli.IpLog->StartStream();
        }
    } catch (const std::exception& error) {
        AddInfoLog(channel, lkLongTime, "Exception Restarting Session - " + ExceptionText(error));
    }
}

void TFormMain::DisconnectSession(std::int32_t channel, TMultiCli& cli, std::int64_t restartSecs)
{
    try {
        if (cli.IpLog) {
            cli.IpLog->StopStream();
        }
    } catch (const std::exception& error) {
        AddInfoLog(channel, lkLongTime, "Exception Disconnecting Session - " + ExceptionText(error));
    }
    // Set even when the stop threw, so the session is still retried.
    cli.RestartTrg = TriggerNowPlusSecs(restartSecs);
}

// A halted serial client resumes in the send time in which DSR returns.
void TFormMain::ControlDsr(std::int32_t channel, TMultiCli& cli)
{
    const TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(channel)];
    // Does nothing unless the DSR option is on and the port exists.
    if (!Settings.SerialDSR_Checked || !chan.SerialPort) {
        return;
    }
    try {
        const bool dsr = chan.SerialPort->DSR();
        // Only these two changes happen: OK without DSR halts, and halted with DSR resumes. Other
        // states are left as they are.
        if (cli.CliState == csOK && !dsr) {
            AddInfoLog(channel, lkLongTime, "Send Stopped (no DSR)");
            cli.CliState = csHalted;
            SetRowImage(channel, ImageIdle);
        } else if (cli.CliState == csHalted && dsr) {
            AddInfoLog(channel, lkLongTime, "Send Restarted");
            cli.CliState = csOK;
            SetRowImage(channel, ImageActive);
        }
    } catch (const std::exception&) {
        // DSR is looked at again at the next send time
    }
}

void TFormMain::SendSerialLines(std::int32_t channel)
{
    TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(channel)];
    // A serial channel is served through client 1 only.
    TMultiCli& cli = chan.Clients[1];
    if (cli.CliState != csOK) {
        return;
    }
    // Up to LinesPerTick lines per send time. A failure skips only that line.
    for (std::int32_t r = 0; r < chan.LinesPerTick; ++r) {
        try {
            TComPort* port = chan.SerialPort.get();
            // No line is built for a missing or closed port.
            if (port == nullptr || !port->Open()) {
                continue;
            }
            // A blocked port is emptied rather than waited for.
            if (port->OutBufFree() == 0) {
                // The dropped count is added to NotDelivered and logged before the new line is
                // written.
                TellSerialNotDelivered(channel, port->ClearOutBuf(), "Output Buffer Full, Emptied");
            }
            lines::BuildLine(*this, channel, 1);
            if (cli.LastLine.empty()) {
                continue; // a file sent once has ended
            }
            port->WriteStr(cli.LastLine);
            CountSentLine(chan, cli);
        } catch (const std::exception& error) {
            AddInfoLog(channel, lkLongTime, "Exception Sending Serial Data - " + ExceptionText(error));
        }
    }
}

void TFormMain::TellSerialNotDelivered(std::int32_t channel, std::int64_t lines, const std::string& reason)
{
    // A drop of zero lines changes nothing and logs nothing.
    if (lines == 0) {
        return;
    }
    TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(channel)];
    // StopTotalsText later sums this count over all channels for the closing line.
    chan.NotDelivered += lines;
    AddInfoLog(0, lkLongTime, NotDeliveredText(chan.ChanName, lines, "", reason));
}

void TFormMain::SendNetworkLines(std::int32_t channel, std::int32_t client)
{
    TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(channel)];
    TMultiCli& cli = chan.Clients[static_cast<std::size_t>(client)];
    TIpStrmLog* session = cli.IpLog.get();
    if (session == nullptr) {
        return;
    }
    // The device-id line opens every session and counts as one of its lines.
    if (!chan.DeviceId.empty() && cli.SessLines == 0 && session->ReadyToSend()) {
        const std::string deviceLine = lines::ExpandEscapes(*this, channel, client, chan.DeviceId, true);
        // When the line does not fit or is not sent, SessLines stays 0 and the line is tried again
        // at the next send time.
        if (FitsOneSend(channel, *session, deviceLine) && session->SendLine(deviceLine)) {
            CountSentLine(chan, cli);
            ++cli.SessLines;
        }
    }
    for (std::int32_t r = 0; r < chan.LinesPerTick; ++r) {
        // A session that is not ready builds no line, so it uses up no content.
        if (!session->ReadyToSend()) {
            continue;
        }
        cli.RecvText.clear();
        lines::BuildLine(*this, channel, client);
        // The response tracking starts afresh for every line.
        session->MaxRecvData = 0;
        session->ClearRecvTotal(0);
        cli.HttpRespLen = 0;
        // An empty LastLine means a file sent once has ended. A line that was built but not sent
        // is neither counted nor rebuilt.
        if (cli.LastLine.empty() || !FitsOneSend(channel, *session, cli.LastLine) ||
            !session->SendLine(cli.LastLine)) {
            continue;
        }
        CountSentLine(chan, cli);
        ++cli.SessLines;
        // A LinesPerSession of 0 means no limit, and HTTP channels never end this way. With a
        // limit of 100, the 100th counted line ends the session, which restarts after a random
        // gap.
        if (chan.LinesPerSession != 0 && cli.SessLines >= chan.LinesPerSession && !chan.HttpMode) {
            EndSessionAtLimit(channel, client);
            return;
        }
    }
}

// Such a line is dropped as a refused one is, with the serial number it took; the session's own refusal
// would go unseen once its messages are suspended, and would not say why.
bool TFormMain::FitsOneSend(std::int32_t channel, const TIpStrmLog& session, const std::string& line)
{
    const std::int64_t longest = session.LongestLine();
    const auto length = static_cast<std::int64_t>(line.size());
    // A line exactly as long as LongestLine still fits.
    if (length <= longest) {
        return true;
    }
    TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(channel)];
    // Told once per channel, because nothing here resets LineTooLongTold.
    if (!chan.LineTooLongTold) {
        chan.LineTooLongTold = true;
        AddInfoLog(channel, lkLongTime,
                   "Line Too Long to Send - " + IntToGroupedStr(length) + " Bytes, Limit " +
                       IntToGroupedStr(longest));
    }
    return false;
}

void TFormMain::EndSessionAtLimit(std::int32_t channel, std::int32_t client)
{
    TMultiCli& cli =
        Tables.ChannelInfos[static_cast<std::size_t>(channel)].Clients[static_cast<std::size_t>(client)];
    // The gap is drawn between the configured minimum and maximum.
    const std::int32_t gapSecs =
        DrawRestartGapSecs(Settings.NetworkGapMin_Value, Settings.NetworkGapMax_Value, Random);
    AddInfoLog(channel, lkLongTime,
               "Client " + std::to_string(client) + ", Restarting After Sending " +
                   std::to_string(cli.SessLines) + " Lines, with delay of " + std::to_string(gapSecs) +
                   " seconds");
    DisconnectSession(channel, cli, gapSecs);
}

void TFormMain::ShowChannelProgress(std::int32_t channel, std::int32_t okCount)
{
    TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(channel)];
    // The high-water mark is kept even in service mode, because it is set before the return.
    if (okCount > chan.MaxClients) {
        chan.MaxClients = okCount;
    }
    if (ServiceMode) {
        return;
    }
    // An HTTP channel shows as active even when no client is OK.
    SetRowImage(channel, okCount == 0 && !chan.HttpMode ? ImageIdle : ImageActive);
    SetRowText(channel, pcClients, std::to_string(okCount));
    if (!KeepsItsColumns(chan.DataFormat)) {
        SetRowText(channel, pcTotal, IntToGroupedStr(chan.TotLines));
        // The grid shows client 1's last line, trimmed.
        SetRowText(channel, pcLastLine, TrimBlanksAndControls(chan.Clients[1].LastLine));
    }
}

void TFormMain::ShowTotals()
{
    std::int32_t currentStreams = 0;
    std::int64_t totalLines = 0;
    for (std::int32_t i = 1; i <= Tables.TotChannels; ++i) {
        const TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(i)];
        if (chan.ChanType <= ctNone) {
            continue;
        }
        for (std::int32_t j = 1; j <= chan.TotClients; ++j) {
            const TMultiCli& cli = chan.Clients[static_cast<std::size_t>(j)];
            // A serial client streams while it is csOK; a network client streams while its session
            // is ready to send.
            const bool streaming = chan.ChanType == ctSerial
                                       ? cli.CliState == csOK
                                       : cli.IpLog != nullptr && cli.IpLog->ReadyToSend();
            currentStreams += streaming ? 1 : 0;
            totalLines += cli.CliTotLines;
        }
    }
    // This high-water mark goes into the closing line of the stop.
    MaxStreams = std::max(MaxStreams, currentStreams);
    LabelLines->setText(
        QStringLiteral("Running for %1, Current Streams %2, Maximum Streams %3\nTotal Lines %4")
            .arg(AnsiToQString(DurationText(CurTime - StartTime)))
            .arg(currentStreams)
            .arg(MaxStreams)
            .arg(AnsiToQString(IntToGroupedStr(totalLines))));
}
