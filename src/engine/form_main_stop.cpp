#include "comport/com_port.h"
#include "engine/form_main.h"
#include "engine/info_log.h"
#include "engine/progress_list.h"
#include "engine/release.h"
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
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTimer>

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
    if (countersUnsaved_) {
        FinishStop(); // the streams stopped before; only their counters are left to save
        return;
    }
    if (Tables.TotChannels == 0) {
        return;
    }
    AddInfoLog(0, lkDateTime, "Stopping All Data Streams");
    FlushInfoLog();
    // The report waits for the closes to tell the lines they drop, so that the channels' figures add up
    // to the closing line; it shows the states the clients ran in.
    stopStates_ = ReportedStates();

    stopTotalLines_ = 0;
    for (std::int32_t i = 1; i <= Tables.TotChannels; ++i) {
        StopChannelClients(i, stopTotalLines_);
    }
    {
        // Should the process leave through exit() while the wait pumps events, the program-end stop
        // finishes this stop.
        stopWaiting_ = true;
        const auto waited = qScopeGuard([this] { stopWaiting_ = false; });
        WaitForSessions();
    }
    FinishStop();
}

void TFormMain::FinishStop()
{
    FreeChannelObjects();
    // The report and the closing line belong to the run: written once, at the stop's first try to save,
    // whatever that try gives, so that a failed save never hides the totals. A later try that only saves
    // writes none.
    if (!countersUnsaved_) {
        LogStatusLines(stopStates_);
        stopTotals_ = StopTotalsText();
        AddInfoLog(0, lkLongTime, stopTotals_);
    }
    doStatus->setEnabled(false);
    // A failure to keep the counters ends the stop here and goes to the caller. The counters then stay in
    // the channel table for the next try, and Start and Settings, which would read the table anew from
    // the file, stay disabled.
    const bool retried = countersUnsaved_;
    countersUnsaved_ = true;
    const auto shown = qScopeGuard([this] { ShowStopped(); });
    SaveState();
    countersUnsaved_ = false;
    // The log's last word about them was the failure.
    if (retried) {
        AddInfoLog(0, lkLongTime, "Counters Saved");
    }
    stopFailed_ = false;
    closeRefused_ = false;

    doStart->setEnabled(true);
    doSetings->setEnabled(true);
    CloseInfoLog();
}

// The sessions are freed: the lines their closes and their end dropped are counted by now.
std::string TFormMain::StopTotalsText() const
{
    std::int64_t notDelivered = 0;
    for (std::int32_t i = 1; i <= Tables.TotChannels; ++i) {
        notDelivered += Tables.ChannelInfos[static_cast<std::size_t>(i)].NotDelivered;
    }
    return "Stopped after " + DurationText(CurTime - StartTime) + ", Maximum Streams " +
           std::to_string(MaxStreams) + ", Total Lines Sent " + IntToGroupedStr(stopTotalLines_) +
           (notDelivered == 0 ? std::string() : ", Not Delivered " + IntToGroupedStr(notDelivered));
}

void TFormMain::ShowStopped()
{
    if (countersUnsaved_) {
        LabelLines->setText(AnsiToQString(stopTotals_ + "\r\n" + CountersNotSavedNote));
        TrayIcon->setToolTip(QStringLiteral("Pylfex5 - Stopped, Counters Not Saved"));
    } else {
        LabelLines->setText(AnsiToQString(stopTotals_));
        TrayIcon->setToolTip(QStringLiteral("Pylfex5 - Stopped"));
    }
}

void TFormMain::StopAtProgramEnd()
{
    if (formClosed_ || programEnding_) {
        return; // the window's close has stopped the streams, or failed to and said so
    }
    programEnding_ = true;
    // Nobody sees the memo of a window whose display is gone.
    infoLog_->DetachMemo();
    AddInfoLog(0, lkLongTime, "Pylfex Exit Without Close");
    try {
        if (stopWaiting_) {
            stopWaiting_ = false;
            FinishStop();
        } else {
            StopAllStreams();
        }
    } catch (...) {
        StopFailed(std::current_exception(), ProgramName);
    }
    CloseInfoLog();
    MainTimer->stop();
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
                    TellSerialNotDelivered(channel, chan.SerialPort->ClearOutBuf(), "Port Closed");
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

// Pumps events until every session has closed its sockets, for at most 10 s. The wait is kept while the
// application quits (the end of a desktop session quits it), since the sessions' sockets need the
// event loop to send what they still hold; only at program end, when no event may be pumped, the
// sessions are freed at once.
void TFormMain::WaitForSessions()
{
    if (programEnding_) {
        return;
    }
    const TTickValue target = TickAfterMsecs(SessionCloseWaitMs);
    while (!TickReached(target)) {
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
        WaitForEvents(SessionCloseStepMs);
    }
}

void TFormMain::FreeChannelObjects()
{
    for (std::int32_t i = 1; i <= Tables.TotChannels; ++i) {
        TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(i)];
        chan.TextLines.reset();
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
    LogStatusLines(ReportedStates());
    CloseInfoLog();
}

std::vector<TClientStates> TFormMain::ReportedStates() const
{
    std::vector<TClientStates> states(static_cast<std::size_t>(Tables.TotChannels) + 1);
    for (std::int32_t i = 1; i <= Tables.TotChannels; ++i) {
        const TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(i)];
        // Stopped channels have no type and are passed by.
        if (chan.ChanType > ctNone && chan.DataFormat > dfNone) {
            states[static_cast<std::size_t>(i)] = ClientStates(chan);
        }
    }
    return states;
}

void TFormMain::LogStatusLines(const std::vector<TClientStates>& states)
{
    for (std::int32_t i = 1; i <= Tables.TotChannels && static_cast<std::size_t>(i) < states.size(); ++i) {
        const TClientStates& clientStates = states[static_cast<std::size_t>(i)];
        if (clientStates.empty()) {
            continue;
        }
        try {
            ReportChannelStatus(Tables.ChannelInfos[static_cast<std::size_t>(i)], clientStates,
                                [this, i](const std::string& line) { AddInfoLog(i, lkLongTime, line); });
        } catch (const std::exception&) {
            // the rest of this channel's report is skipped
        }
    }
}
