#include "comport/com_port.h"
#include "engine/form_main.h"
#include "engine/info_log.h"
#include "engine/progress_list.h"
#include "engine/status_report.h"
#include "engine/stream_setup.h"
#include "helpers/general.h"
#include "helpers/tick_targets.h"
#include "ipstream/ip_strm_log.h"
#include "netpack/buffered_file_stream.h"
#include "platform/code_page.h"
#include "platform/exception.h"

#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace {

constexpr std::int32_t SessionCloseWaitMs = 10000;
constexpr std::int32_t SessionCloseStepMs = 100;

} // namespace

void TFormMain::StopAllStreams()
{
    if (!doStop->isEnabled()) {
        return;
    }
    StreamsRunning = false;
    doStop->setEnabled(false);
    if (Tables.TotChannels == 0) {
        return;
    }
    AddInfoLog(0, lkDateTime, "Stopping All Data Streams");
    ReportStatus();
    FlushInfoLog();

    std::int64_t totalLines = 0;
    for (std::int32_t i = 1; i <= Tables.TotChannels; ++i) {
        StopChannelClients(i, totalLines);
    }
    WaitForSessions();
    FreeChannelObjects();
    // A failure to keep the counters ends the stop here and goes to the caller.
    SaveState();

    doStart->setEnabled(true);
    doSetings->setEnabled(true);
    doStatus->setEnabled(false);
    const std::string totals = "Stopped after " + DurationText(CurTime - StartTime) + ", Maximum Streams " +
                               std::to_string(MaxStreams) + ", Total Lines Sent " +
                               InsertThousands(std::to_string(totalLines));
    LabelLines->setText(AnsiToQString(totals));
    AddInfoLog(0, lkLongTime, totals);
    TrayIcon->setToolTip(QStringLiteral("Pylfex5 - Stopped"));
    CloseInfoLog();
}

void TFormMain::StopChannelClients(std::int32_t channel, std::int64_t& totalLines)
{
    TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(channel)];
    for (std::int32_t c = 1; c <= chan.TotClients; ++c) {
        TMultiCli& cli = chan.Clients[static_cast<std::size_t>(c)];
        if (chan.ChanType == ctSerial) {
            cli.CliState = csStopping;
            try {
                if (chan.SerialPort) {
                    chan.SerialPort->SetDTR(false);
                    chan.SerialPort->SetRTS(false);
                    chan.SerialPort->SetOpen(false);
                }
            } catch (const std::exception& error) {
                AddInfoLog(channel, lkLongTime, "Failed to Close Port - " + ExceptionText(error));
            }
        } else {
            cli.LogSuspended = false;
            try {
                if (cli.IpLog) {
                    cli.IpLog->StopStream();
                }
            } catch (const std::exception& error) {
                AddInfoLog(channel, lkLongTime, "Failed to Close Socket - " + ExceptionText(error));
            }
        }
        cli.CliState = csNone;
        totalLines += cli.CliTotLines;
    }
    SetRowImage(channel, ImageIdle);
    SetRowText(channel, pcClients, "0");
    chan.ChanType = ctNone; // the timer passes it by from now on
}

// Pumps events until every session has closed its sockets, for at most 10 s.
void TFormMain::WaitForSessions()
{
    const TTickValue target = TickAfterMsecs(SessionCloseWaitMs);
    // Once the application quits, pumping returns at once, so waiting on would only spin.
    while (!TickReached(target) && !ApplicationTerminating()) {
        bool allStopped = true;
        for (std::int32_t i = 1; i <= Tables.TotChannels && allStopped; ++i) {
            TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(i)];
            for (std::int32_t c = 1; c <= chan.TotClients && allStopped; ++c) {
                TIpStrmLog* session = chan.Clients[static_cast<std::size_t>(c)].IpLog.get();
                try {
                    allStopped = session == nullptr || session->AllStopped();
                } catch (const std::exception& error) {
                    AddInfoLog(i, lkLongTime, "Failed to Close Socket - " + ExceptionText(error));
                }
            }
        }
        if (allStopped) {
            return;
        }
        WaitMsecsPumping(SessionCloseStepMs);
    }
}

void TFormMain::FreeChannelObjects()
{
    for (std::int32_t i = 1; i <= Tables.TotChannels; ++i) {
        TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(i)];
        std::vector<std::string>().swap(chan.TextLines);
        chan.BinStream.reset();
        chan.SerialPort.reset();
        for (TMultiCli& cli : chan.Clients) {
            FreeSession(cli.IpLog);
        }
    }
}

void TFormMain::ReportStatus()
{
    if (Tables.TotChannels == 0) {
        return;
    }
    for (std::int32_t i = 1; i <= Tables.TotChannels; ++i) {
        const TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(i)];
        if (chan.ChanType <= ctNone || chan.DataFormat <= dfNone) {
            continue;
        }
        try {
            ReportChannelStatus(chan,
                                [this, i](const std::string& line) { AddInfoLog(i, lkLongTime, line); });
        } catch (const std::exception&) {
            // the rest of this channel's report is skipped
        }
    }
    CloseInfoLog();
}
