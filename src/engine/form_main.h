#pragma once

#include "engine/channel_table.h"
#include "engine/engine_settings.h"
#include "helpers/date_time_format.h"
#include "helpers/serial_ports.h"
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
class QWidget;
class TInfoLog;

// The main window; in every run mode it holds the engine. Its methods are spread over one source file
// per concern (controls, start-up, settings and channel load, information log, timer).
class TFormMain : public QMainWindow
{
    Q_OBJECT

public:
    // The private start-up message, posted by the creation handler to the window itself.
    static constexpr QEvent::Type WM_CMSTARTUP = static_cast<QEvent::Type>(1768);

    // Runs the creation handler: folders, files and process-wide settings, then posts WM_CMSTARTUP.
    explicit TFormMain(bool serviceMode, QWidget* parent = nullptr);
    ~TFormMain() override;

    // Information log (channel 1 to TotChannels puts the channel's name in front; kind: TLogKind).
    void AddInfoLog(std::int32_t channel, std::int32_t kind, const std::string& message);
    void FlushInfoLog();
    void CloseInfoLog();

    // Settings and channel table.
    void LoadSettings();
    void LoadChannels();
    // Writes the window's place and every channel's counters; raises when the file cannot be written.
    void SaveState();

    // Shows and raises the window when it is hidden.
    void mPylfexClick();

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
    std::mt19937 Random;          // send intervals, restart gaps and staggering all draw from it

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
    void ShowChannelRows();

    std::unique_ptr<TInfoLog> infoLog_;
};
