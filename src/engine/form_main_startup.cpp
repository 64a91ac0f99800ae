/*
 * Builds the main window and runs its startup in two stages. The constructor and FormCreate fix
 * the folders, the paths, the log and the random seed, then post a WM_CMSTARTUP event. Only when
 * the event loop handles that event are the settings and channels loaded and a startup report
 * written. The streams then start when auto-start is set, or always in service mode.
 */
#include "engine/form_main.h"
#include "engine/info_log.h"
#include "engine/release.h"
#include "engine/serv_form.h"
#include "engine/startup_report.h"
#include "engine/tls_providers.h"
#include "engine/working_folder.h"
#include "helpers/general.h"
#include "platform/code_page.h"
#include "platform/desktop/help.h"
#include "platform/desktop/screen.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTimer>
#include <chrono>
#include <unistd.h>

TFormMain::TFormMain(bool serviceMode, std::optional<TWorkingFolder> workingFolder, QWidget* parent)
    : QMainWindow(parent), ServiceMode(serviceMode)
{
    CreateControls();
    // Built before FormCreate, since the startup it posts writes through this log.
    infoLog_ = std::make_unique<TInfoLog>(InfoLog, ServiceMode);
    // Nobody reads the memo of the service, nor that of a window on a platform without a screen.
    if (ServiceMode || !WindowsOnScreen()) {
        infoLog_->EchoFailuresTo(STDERR_FILENO);
    }
    BindApplicationEvents();
    // Because FormCreate only posts the startup event, WMCMSTARTUP runs after the constructor has
    // returned and the event loop has picked the event up.
    FormCreate(std::move(workingFolder));
}

void TFormMain::FormCreate(std::optional<TWorkingFolder> workingFolder)
{
    if (ServiceMode) {
        ServiceLog("FormMain Create Start");
    }
    setWindowTitle(AnsiToQString(AppTitle));
    PCName = QStringToAnsi(AnsiToQString(LocalComputerName()).toUpper());
    ProgDir = QStringToAnsi(QCoreApplication::applicationDirPath());
    HelpFile = ProgDir + "/" + HelpFileName;
    // A working folder given by the caller is used as is. Otherwise one is chosen from the program
    // folder, and the folders refused on the way are kept so that WriteStartupReport can log each
    // with its reason.
    if (workingFolder) {
        WorkingFolder = std::move(*workingFolder);
    } else {
        TDataDirChoice choice = ChooseDataDir(ProgDir);
        WorkingFolder = {THeldFolder(choice.Dir), std::move(choice.Refused)};
    }
    // DataDir, CertDir and IniFileName all derive from the held folder, so they must follow the
    // assignment above.
    DataDir = WorkingFolder.Held.Name();
    CertDir = CertDirIn(DataDir);
    IniFileName = DataDir + "/" + IniName;
    LoadTlsProviders();
    // Seeded from the clock, so the send intervals and restart gaps drawn from Random differ from
    // run to run.
    Random.seed(
        static_cast<std::mt19937::result_type>(std::chrono::system_clock::now().time_since_epoch().count()));
    QCoreApplication::postEvent(this, new QEvent(WM_CMSTARTUP));
}

bool TFormMain::event(QEvent* event)
{
    // The event is consumed here and true is returned, so the base class never sees it.
    if (event->type() == WM_CMSTARTUP) {
        WMCMSTARTUP();
        return true;
    }
    return QMainWindow::event(event);
}

void TFormMain::WMCMSTARTUP()
{
    if (ServiceMode) {
        ServiceLog("WMCMSTARTUP started");
    }
    // Comes first, because AutoStart_Checked is read at the end.
    LoadSettings();
    MainTimer->start();
    TrayIcon->setToolTip(QStringLiteral("Pylfex5 - Stopped"));
    InfoLog->clear();
    WriteStartupReport();
    LoadChannels();
    mPylfexClick();
    CloseInfoLog();
    if (Settings.AutoStart_Checked || ServiceMode) {
        StartAllStreams();
    }
}

TFileAt TFormMain::IniFile() const
{
    return WorkingFolder.Held.File(IniName);
}

void TFormMain::WriteStartupReport()
{
    // Channels are numbered from 1, so channel 0 carries the lines that belong to no channel.
    AddInfoLog(0, lkPlain, ReleaseBanner);
    AddInfoLog(0, lkPlain, "Certificate Directory: " + CertDir);
    for (const TFolderRefusal& refused : WorkingFolder.Refused) {
        AddInfoLog(0, lkLongTime, "Cannot Use Working Folder " + refused.Folder + " - " + refused.Reason +
                                      "; Working in " + DataDir);
    }
    TIpAddrInfos addresses;
    // Logged only when the lookup returns 0 and finds at least one address.
    if (GetLocalIpAddrList(addresses, IpFamilyAll, true, true, 0) == 0 && !addresses.empty()) {
        AddInfoLog(0, lkPlain, LocalAddressesEntry(addresses));
    }
    if (EnumSerialPorts(SerialPortList, true) >= 1) {
        AddInfoLog(0, lkPlain, SerialPortsEntry(SerialPortList) + "\r\n");
    }
    AddInfoLog(0, lkPlain,
               FirewallEntry(SystemFirewallPolicy(), QStringToAnsi(QCoreApplication::applicationFilePath())));
}
