/*
 * Starts every configured channel after reloading settings and channel tables. Each started
 * channel has its counters reset, and each of its clients has its triggers reset. Serial channels
 * open their port at once. Network channels get one session per client, started immediately except
 * for TCP clients, which get a restart time along one shared stagger for the timer to act on.
 * Sessions report back through four callbacks bound to the form's IpLog handlers. StreamsRunning
 * becomes true only when at least one stream started; otherwise Start and Settings are re-enabled.
 */
#include "comport/com_port.h"
#include "engine/form_main.h"
#include "engine/info_log.h"
#include "engine/lines/escape_expander.h"
#include "engine/progress_list.h"
#include "engine/send_schedule.h"
#include "engine/stream_setup.h"
#include "ipstream/ip_strm_log.h"
#include "platform/exception.h"

#include <QPushButton>
#include <QSystemTrayIcon>

namespace {

// The first TCP client is due one second after the start.
constexpr std::int64_t FirstSessionDelayMs = 1000;

} // namespace

void TFormMain::StartAllStreams()
{
    // Cleared first, so that every early return leaves it false.
    StreamsRunning = false;
    LoadSettings();
    LoadChannels();
    // Start keeps the state LoadChannels gave it.
    if (Tables.TotChannels == 0) {
        AddInfoLog(0, lkLongTime, "No Data Streams Configured");
        TrayIcon->setToolTip(QStringLiteral("Pylfex5 - Stopped"));
        return;
    }
    doStart->setEnabled(false);
    doSetings->setEnabled(false);
    AddInfoLog(0, lkDateTime, "Starting All Data Streams");
    FlushInfoLog();
    MaxStreams = 0;
    bool firstCertLogged = false;
    // A new flag per start; SetupSession hands this same pointer to every session of the run.
    sslVersionTold_ = std::make_shared<bool>(false);

    // TCP client sessions of all channels share one stagger, so that thousands do not connect at once.
    TTickTrigger staggerTrg = TriggerNowPlusMsecs(FirstSessionDelayMs);
    // The bounded value is written back so that later readers of the setting see it too.
    Settings.NetworkNewSess_Value = BoundedNewSessions(Settings.NetworkNewSess_Value);
    const std::int64_t staggerStepMs = StaggerStepMs(Settings.NetworkNewSess_Value);

    std::int32_t started = 0;
    for (std::int32_t i = 1; i <= Tables.TotChannels; ++i) {
        TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(i)];
        // Skipped without touching its clients; it does not count as started.
        if (chan.ChanType == ctNone || chan.DataFormat == dfNone) {
            AddInfoLog(i, lkLongTime, "Bad Config");
            continue;
        }
        // Per-run counters begin again at zero on each start.
        chan.RecvCount = 0;
        chan.MaxClients = 0;
        chan.TotSessions = 0;
        AddInfoLog(i, lkLongTime, "Starting " + chan.ChanDescr);
        // No session of it could ever send: the channel is not started, rather than fail client by client.
        if (const std::string portError = RemotePortError(chan); !portError.empty()) {
            AddInfoLog(i, lkLongTime, portError);
            continue;
        }
        // A warning only: the channel still starts.
        if (const std::string warning = UnverifiedServerWarning(chan, Settings); !warning.empty()) {
            AddInfoLog(i, lkLongTime, warning);
        }
        for (std::int32_t c = 1; c <= chan.TotClients; ++c) {
            TMultiCli& cli = chan.Clients[static_cast<std::size_t>(c)];
            // Cleared so that triggers and state left from a previous run cannot fire.
            cli.SendTrg = TriggerDisabled;
            cli.RestartTrg = TriggerDisabled;
            cli.HttpDiscTrg = TriggerDisabled;
            cli.HttpRespLen = 0;
            cli.LogSuspended = false;
            cli.HttpResumeList = false;
            // Serial setup only ever uses client 1.
            const bool ok = chan.ChanType == ctSerial
                                 ? SetupSerial(i)
                                 : SetupSession(i, c, staggerTrg, staggerStepMs, firstCertLogged);
            // Counts streams, that is clients, not channels.
            started += ok ? 1 : 0;
        }
        FlushInfoLog();
    }

    // Enabled even when nothing started.
    doStop->setEnabled(true);
    doStatus->setEnabled(true);
    StartTime = Now();
    LogCloseTrg = TriggerNowPlusMins(1);
    HourlyTrg = TriggerNowPlusMins(60);
    AddInfoLog(0, lkDateTime, "Number of Data Streams Started: " + std::to_string(started));
    // Nothing started: Start and Settings come back, and StreamsRunning stays false.
    if (started == 0) {
        doStart->setEnabled(true);
        doSetings->setEnabled(true);
        return;
    }
    TrayIcon->setToolTip(QStringLiteral("Pylfex5 - Started"));
    CloseInfoLog();
    FlushInfoLog();
    StreamsRunning = true;
}

// True when the port opened.
bool TFormMain::SetupSerial(std::int32_t channel)
{
    TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(channel)];
    TMultiCli& cli = chan.Clients[1];
    // The serial line template is expanded once, at open.
    cli.LineTemplate = lines::ExpandEscapes(*this, channel, 1, chan.DataText, false);
    chan.LinesPerSession = 0;
    try {
        // The port and its connection are made once and kept across restarts, so the signal is
        // never connected twice.
        if (!chan.SerialPort) {
            chan.SerialPort = std::make_unique<TComPort>();
            connect(chan.SerialPort.get(), &TComPort::OnTriggerAvail, this, &TFormMain::ComPortTriggerAvail);
        }
        TComPort& port = *chan.SerialPort;
        ApplySerialSettings(port, chan, channel);
        port.SetOpen(true);
        bool opened = false;
        if (port.Open()) {
            port.SetDTR(true);
            port.SetRTS(true);
            // DSR is checked only when its setting is on.
            if (Settings.SerialDSR_Checked && !port.DSR()) {
                AddInfoLog(channel, lkLongTime, "Send Ready (no DSR)");
                cli.CliState = csHalted;
            } else {
                AddInfoLog(channel, lkLongTime, "Send Started");
                cli.CliState = csOK;
            }
            // Armed for a halted port too, so that the timer resumes it as soon as DSR comes up.
            cli.SendTrg = TriggerImmediate;
            opened = true;
        } else {
            AddInfoLog(channel, lkLongTime, "Send Failed (Port Not Open)");
        }
        // The row shows active only for a port that can send now.
        if (cli.CliState == csOK) {
            SetRowImage(channel, ImageActive);
        }
        return opened;
    } catch (const std::exception& error) {
        AddInfoLog(channel, lkLongTime, "Failed to Open Serial Port - " + ExceptionText(error));
        // Dropping the port makes the next start create and connect a new one.
        chan.SerialPort.reset();
        return false;
    }
}

// True when the session was set up and, unless a TCP client's, which the timer starts later, started.
bool TFormMain::SetupSession(std::int32_t channel, std::int32_t client, TTickTrigger& staggerTrg,
                             std::int64_t staggerStepMs, bool& firstCertLogged)
{
    TChannelInfo& chan = Tables.ChannelInfos[static_cast<std::size_t>(channel)];
    TMultiCli& cli = chan.Clients[static_cast<std::size_t>(client)];
    // Any session left from an earlier start is freed before its replacement.
    FreeSession(cli.IpLog);
    cli.IpLog = std::make_unique<TIpStrmLog>();
    TIpStrmLog& session = *cli.IpLog;
    try {
        ApplySessionSettings(session, chan, channel, client, Settings);
        session.SslVersionTold = sslVersionTold_;
        AttachSessionEvents(session);
        // Only a TCP server gets a host, and TLS when the channel uses SSL.
        if (session.LogProtocol == logprotTcpServer) {
            AddServerHost(session, chan, Settings);
            if (chan.UseSsl) {
                SetupServerTls(channel, session, firstCertLogged);
            }
        }
        ApplyConnectionSettings(session, Settings);
        if (chan.ChanType == ctTcpClient) {
            cli.RestartTrg = staggerTrg;
            // The next TCP client is due one step later: with a 50 ms step, clients fall due at
            // 1000, 1050, 1100 ms.
            staggerTrg = TriggerAddMsecs(staggerTrg, staggerStepMs);
            return true;
        }
        cli.RestartTrg = TriggerDisabled;
        return session.StartStream(); // a failure has come back through the progress event
    } catch (const std::exception& error) {
        AddInfoLog(channel, lkLongTime, "Failed to Setup Network Params - " + ExceptionText(error));
        return false;
    }
}

// Each callback forwards its arguments unchanged to the matching form handler.
void TFormMain::AttachSessionEvents(TIpStrmLog& session)
{
    session.onLogRecvEvent = [this](TIpStrmLog* sender, int socnr, const std::string& line) {
        IpLogRecvEvent(sender, socnr, line);
    };
    session.onLogProgEvent = [this](TIpStrmLog* sender, int socnr, TLogOption option,
                                    const std::string& msg) { IpLogProgEvent(sender, socnr, option, msg); };
    session.onLogChangeEvent = [this](TIpStrmLog* sender, int socnr, TStrmLogState state) {
        IpLogChangeEvent(sender, socnr, state);
    };
    session.onLogNotDelivered = [this](TIpStrmLog* sender, int socnr, std::int64_t lines,
                                       std::int64_t undelivered, const std::string& msg) {
        IpLogNotDelivered(sender, socnr, lines, undelivered, msg);
    };
}
