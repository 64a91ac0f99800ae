#pragma once

#include "engine/channel_table.h"
#include "engine/engine_settings.h"
#include "engine/lines/line_host.h"
#include "helpers/date_time_format.h"
#include "helpers/serial_ports.h"
#include "ipstream/ip_strm_types.h"
#include "netpack/tick_triggers.h"

#include <QEvent>
#include <QIcon>
#include <QMainWindow>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TComPort;
class TInfoLog;
class TIpStrmLog;

// The main window; in every run mode it holds the engine. Its methods are spread over one source file
// per concern (controls, start-up, settings and channel load, information log, timer, start and stop of
// the streams, session and serial events).
class TFormMain : public QMainWindow, public lines::TLineHost
{
    Q_OBJECT

public:
    // The private start-up message, posted by the creation handler to the window itself.
    static constexpr QEvent::Type WM_CMSTARTUP = static_cast<QEvent::Type>(1768);

    // Runs the creation handler: folders, files and process-wide settings, then posts WM_CMSTARTUP.
    explicit TFormMain(bool serviceMode, QWidget* parent = nullptr);
    ~TFormMain() override;

    // Information log (channel 1 to TotChannels puts the channel's name in front; kind: TLogKind).
    void AddInfoLog(std::int32_t channel, std::int32_t kind, const std::string& message) override;
    void FlushInfoLog();
    void CloseInfoLog();

    // Settings and channel table.
    void LoadSettings();
    void LoadChannels();
    // Writes the window's place and every channel's counters; raises when the file cannot be written.
    void SaveState();

    // Shows and raises the window when it is hidden.
    void mPylfexClick();

    // Start and stop of all streams; the stop acts only while the Stop button is enabled.
    void StartAllStreams();
    void StopAllStreams();
    // Logs the lines sent and last serial numbers of every running channel, then closes the log file.
    void ReportStatus();

    // Events of the serial ports and sessions, attached by the start.
    void ComPortTriggerAvail(TComPort* port, quint16 count);
    void IpLogChangeEvent(TIpStrmLog* sender, int socnr, TStrmLogState logState);
    void IpLogProgEvent(TIpStrmLog* sender, int socnr, TLogOption logOption, const std::string& msg);
    void IpLogRecvEvent(TIpStrmLog* sender, int socnr, const std::string& line);

    // What line building needs of the engine.
    TChannelInfos& Channels() override { return Tables.ChannelInfos; }
    std::int32_t TotChannels() const override { return Tables.TotChannels; }
    TDateTime LineTime() const override { return CurTime; }
    const std::string& ComputerName() const override { return PCName; }
    const std::string& HttpUserAgent() const override { return Settings.HttpUserAgent_Text; }
    bool InServiceMode() const override { return ServiceMode; }
    void ShowLineProgress(std::int32_t channel, const std::string& total,
                          const std::string& lastLine) override;

    // Controls, named as in the design.
    QWidget* Panel1 = nullptr;
    QPushButton* doStart = nullptr;
    QPushButton* doStop = nullptr;
    QLabel* LabelLines = nullptr;
    QPushButton* doStatus = nullptr;
    QPushButton* doHelp = nullptr;
    QPushButton* doAbout = nullptr;
    QPushButton* doHide = nullptr;
    QPushButton* doSetings = nullptr;
    QPushButton* doExit = nullptr;
    QStatusBar* Status = nullptr;
    QTreeWidget* ListProgress = nullptr;
    QPlainTextEdit* InfoLog = nullptr;
    QTimer* MainTimer = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* mPylfex = nullptr;
    QAction* mExit = nullptr;
    std::array<QIcon, 2> ImageListView; // 0: a channel that sends, 1: one that is stopped
    QSystemTrayIcon* TrayIcon = nullptr;

    // Fixed by the creation handler.
    std::string PCName;
    std::string ProgDir;
    std::string HelpFile;
    std::string DataDir;
    std::string CertDir;
    std::string IniFileName;
    const bool ServiceMode = false;

    // Engine state.
    TEngineSettings Settings;
    TChannelTables Tables;
    TSerialPorts SerialPortList;
    TDateTime CurTime = 0;
    bool StreamsRunning = false;
    TTickTrigger LogCloseTrg = 0; // the first tick closes the log file
    TTickTrigger HourlyTrg = TriggerDisabled;
    TDateTime StartTime = 0;
    std::int32_t MaxStreams = 0;
    std::mt19937 Random; // send intervals, restart gaps and staggering all draw from it

signals:
    // The window was closed, which ends the program.
    void closed();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void CreateControls();
    void WMCMSTARTUP();
    void WriteStartupReport();
    void MainTimerTimer();
    void doStartClick();
    void doStopClick();
    void doStatusClick();
    void doSetingsClick();
    void ShowChannelRows();

    // Progress list rows; nothing happens in service mode or for a channel without a row.
    QTreeWidgetItem* ChannelRow(std::int32_t channel) const;
    void SetRowImage(std::int32_t channel, int image);
    void SetRowText(std::int32_t channel, int column, const std::string& text);

    // Start.
    bool SetupSerial(std::int32_t channel);
    bool SetupSession(std::int32_t channel, std::int32_t client, TTickTrigger& staggerTrg,
                      std::int64_t staggerStepMs);
    void AttachSessionEvents(TIpStrmLog& session);
    // Stop.
    void StopChannelClients(std::int32_t channel, std::int64_t& totalLines);
    void WaitForSessions();
    void FreeChannelObjects();

    // Timer loop.
    void RunTick();
    void ServeChannel(std::int32_t channel);
    void ServeClient(std::int32_t channel, std::int32_t client);
    void RestartSession(std::int32_t channel, TMultiCli& cli);
    void DisconnectSession(std::int32_t channel, TMultiCli& cli, std::int64_t restartSecs);
    void ControlDsr(std::int32_t channel, TMultiCli& cli);
    void SendSerialLines(std::int32_t channel);
    void SendNetworkLines(std::int32_t channel, std::int32_t client);
    void EndSessionAtLimit(std::int32_t channel, std::int32_t client);
    void ShowChannelProgress(std::int32_t channel, std::int32_t okCount);
    void ShowTotals();

    // Events.
    void CompleteHttpResponse(std::int32_t channel, std::int32_t client, TIpStrmLog& session);

    std::unique_ptr<TInfoLog> infoLog_;
};
