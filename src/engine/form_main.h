#pragma once

#include "engine/channel_table.h"
#include "engine/engine_settings.h"
#include "engine/lines/line_host.h"
#include "engine/progress_list.h"
#include "engine/status_report.h"
#include "engine/working_folder.h"
#include "helpers/date_time_format.h"
#include "helpers/serial_ports.h"
#include "ipstream/ip_strm_types.h"
#include "netpack/tick_triggers.h"

#include <QEvent>
#include <QIcon>
#include <QMainWindow>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;
class QTreeView;
class QWidget;
class TComPort;
class TFormSettings;
class TInfoLog;
class TIpStrmLog;
class TProgressRows;

// The exit code of a program whose stop failed: its streams stopped, but their counters were not saved.
inline constexpr int StopFailedExitCode = 1;
// The settings file in the working folder.
inline constexpr const char* IniName = "pylfex5.ini";
// The certificate folder of a working folder.
inline std::string CertDirIn(const std::string& dataDir)
{
    return dataDir + "/Certificates/";
}
// Below the closing line while the stopped streams' counters are not saved.
inline constexpr const char* CountersNotSavedNote = "Counters Not Saved - Stop to Try Again";

// The main window; in every run mode it holds the engine. Its methods are spread over one source file
// per concern (controls, start-up, settings and channel load, information log, timer, start and stop of
// the streams, session and serial events).
class TFormMain : public QMainWindow, public lines::TLineHost
{
    Q_OBJECT

public:
    // The private start-up message, posted by the creation handler to the window itself.
    static constexpr QEvent::Type WM_CMSTARTUP = static_cast<QEvent::Type>(1768);

    // Runs the creation handler: folders, files and process-wide settings, then posts WM_CMSTARTUP. The
    // working folder is the one the program entry chose and holds; when none is given, it is chosen and
    // opened here.
    explicit TFormMain(bool serviceMode, std::optional<TWorkingFolder> workingFolder = std::nullopt,
                       QWidget* parent = nullptr);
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

    // Shows and raises the window when it is hidden or minimized, without moving or sizing it, and logs
    // "Pylfex Restored"; so also when the window manager has already restored what Hide minimized.
    void mPylfexClick();
    // Hides the window to the tray; without a system tray it is minimized instead, so it stays reachable.
    void doHideClick();

    // Closing: stops all streams, closes the log file and disables the timer. Destroying does the same and
    // frees what no stop freed. Both may be called again; what is done already is not repeated.
    void FormClose();
    void FormDestroy();

    // The end of the desktop session (its commit-data request, and the application's quit at its end)
    // and an external quit: each logs its line and closes the window, which stops all streams. The
    // commit-data request is answered when WMQueryEndSession returns, so only after the stop.
    void WMQueryEndSession();
    void WMEndSession();
    void WMQuit();

    // What escaped an event handler: logged, and the program goes on.
    void ApplicationEventsException(const std::exception_ptr& error);
    // A stop that failed, so that the counters are not saved: logged as above and told on standard error
    // in the name of the program or service given; the program then ends with StopFailedExitCode, unless
    // a later try saves them.
    void StopFailed(const std::exception_ptr& error, const std::string& speaker);
    bool StopHasFailed() const { return stopFailed_; }

    // Start and stop of all streams; the stop acts only while the Stop button is enabled. A stop after one
    // whose save failed only tries the save again.
    void StartAllStreams();
    void StopAllStreams();
    // The process leaves through exit() while the window lives (its display went away): stops all
    // streams and saves the counters, or finishes the stop whose wait exit() interrupted, without
    // pumping events; logs "Pylfex Exit Without Close" first. Runs once; not after the window closed.
    void StopAtProgramEnd();
    // Logs the lines sent and last serial numbers of every running channel, then closes the log file.
    void ReportStatus();

    // Events of the serial ports and sessions, attached by the start.
    void ComPortTriggerAvail(TComPort* port, quint16 count);
    void IpLogChangeEvent(TIpStrmLog* sender, int socnr, TStrmLogState logState);
    void IpLogProgEvent(TIpStrmLog* sender, int socnr, TLogOption logOption, const std::string& msg);
    void IpLogRecvEvent(TIpStrmLog* sender, int socnr, const std::string& line);
    void IpLogNotDelivered(TIpStrmLog* sender, int socnr, std::int64_t lines, std::int64_t undelivered,
                           const std::string& msg);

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
    QTreeView* ListProgress = nullptr;
    TProgressRows* ProgressRows = nullptr; // what ListProgress shows
    QPlainTextEdit* InfoLog = nullptr;
    QTimer* MainTimer = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* mPylfex = nullptr;
    QAction* mExit = nullptr;
    std::array<QIcon, 2> ImageListView; // 0: a channel that sends, 1: one that is stopped
    QSystemTrayIcon* TrayIcon = nullptr;
    // Asked at each Hide, since a tray may come and go with the desktop; tests replace it.
    std::function<bool()> SystemTrayAvailable;

    // Fixed by the creation handler. The working folder's names say where it was then; its files are read
    // and written in the folder held, wherever it is later.
    std::string PCName;
    std::string ProgDir;
    std::string HelpFile;
    std::string DataDir;
    std::string CertDir;
    std::string IniFileName;
    TWorkingFolder WorkingFolder;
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
    // Set by the main thread once a stop asked for by the service has stopped all streams.
    std::atomic<bool> ServStopDone = false;

signals:
    // The window was closed, which ends the program.
    void closed();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormCreate(std::optional<TWorkingFolder> workingFolder);
    // The settings file, in the folder held.
    TFileAt IniFile() const;
    void CreateControls();
    void PlacePanelControls();
    void BindApplicationEvents();
    // The system's request to end: closes the window, which ends the program even when its stop fails. An
    // open settings window is closed first, its unsaved changes abandoned without a question.
    void CloseForSystem(const char* line);
    // After a stop whose save failed: Stop tries the save again.
    void OfferSaveAgain();
    // Why a failed stop leaves the counters unsaved, as standard error and the log tell it.
    static std::string StopFailedText(const std::exception_ptr& error);
    // What keeps the run from sending anything, said on standard error; empty when nothing does.
    void TellWhyNothingCanSend(const std::string& text);
    void WMCMSTARTUP();
    void WriteStartupReport();
    void MainTimerTimer();
    void doStartClick();
    void doStopClick();
    void doStatusClick();
    void doSetingsClick();
    void doHelpClick();
    void doAboutClick();
    void doExitClick();
    void TrayIconClick();
    void TrayIconDblClick();
    void ApplicationEventsMinimize();
    void ApplicationEventsRestore();
    bool WindowShown() const;
    void ShowChannelRows();

    // Progress list rows; nothing happens in service mode or for a channel without a row.
    void SetRowImage(std::int32_t channel, int image);
    void SetRowText(std::int32_t channel, TProgressColumn column, const std::string& text);

    // Start.
    bool SetupSerial(std::int32_t channel);
    bool SetupSession(std::int32_t channel, std::int32_t client, TTickTrigger& staggerTrg,
                      std::int64_t staggerStepMs, bool& firstCertLogged);
    void AttachSessionEvents(TIpStrmLog& session);
    void SetupServerTls(std::int32_t channel, TIpStrmLog& session, bool& firstCertLogged);
    // Stop.
    void StopChannelClients(std::int32_t channel, std::int64_t& totalLines);
    void WaitForSessions();
    // The stop's steps after the wait: free, the report and the closing line, save the counters; raises
    // when it cannot save.
    void FinishStop();
    std::string StopTotalsText() const;
    // The clients' states of each channel that the status report covers, by channel; none for a channel
    // it passes by.
    std::vector<TClientStates> ReportedStates() const;
    void LogStatusLines(const std::vector<TClientStates>& states);
    // The label and the tray hint after a stop: the totals, and whether the counters are still unsaved.
    void ShowStopped();
    void FreeChannelObjects();

    // Timer loop.
    void RunTick();
    void ServeChannel(std::int32_t channel);
    void ServeClient(std::int32_t channel, std::int32_t client);
    void RestartSession(std::int32_t channel, TMultiCli& cli);
    void DisconnectSession(std::int32_t channel, TMultiCli& cli, std::int64_t restartSecs);
    void ControlDsr(std::int32_t channel, TMultiCli& cli);
    void SendSerialLines(std::int32_t channel);
    // Lines counted as sent that an emptied output buffer took with it, told as a connection tells its own.
    void TellSerialNotDelivered(std::int32_t channel, std::int64_t lines, const std::string& reason);
    void SendNetworkLines(std::int32_t channel, std::int32_t client);
    // False for a line longer than the session can ever send; the channel says so once.
    bool FitsOneSend(std::int32_t channel, const TIpStrmLog& session, const std::string& line);
    void EndSessionAtLimit(std::int32_t channel, std::int32_t client);
    void ShowChannelProgress(std::int32_t channel, std::int32_t okCount);
    void ShowTotals();

    // Events.
    void CompleteHttpResponse(std::int32_t channel, std::int32_t client, TIpStrmLog& session, int socnr);

    std::unique_ptr<TInfoLog> infoLog_;
    bool formClosed_ = false;    // closing ends the program; the window is not shown again
    bool putAway_ = false;       // Hide has hidden or minimized the window and logged it; not yet restored
    bool programEnding_ = false; // exit() is under way: no event may be pumped any more
    bool stopWaiting_ = false;   // a stop is in its wait for the sessions
    bool stopFailed_ = false;    // a stop failed; what it did not save stays unsaved
    bool endRequested_ = false;  // the system asks the program to end
    // The streams are stopped, but their counters could not be saved yet.
    bool countersUnsaved_ = false;
    // Since then a close was refused, its stop failing; the next one ends the program.
    bool closeRefused_ = false;
    std::string nothingToSendTold_; // as standard error was last told; empty since a load found a channel
    TFormSettings* settingsWindow_ = nullptr; // while the settings window is open
    // The sessions of a start tell the TLS library's version once between them.
    std::shared_ptr<bool> sslVersionTold_;
    std::int64_t stopTotalLines_ = 0;
    std::string stopTotals_;                // the last stop's closing line
    std::vector<TClientStates> stopStates_; // as the stop found them, for its report
};
