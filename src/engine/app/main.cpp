#include "engine/form_main.h"
#include "engine/quit_signals.h"
#include "engine/release.h"
#include "engine/serv_form.h"
#include "engine/working_folder.h"
#include "engine/working_folder_lock.h"
#include "platform/code_page.h"
#include "platform/desktop/application_events.h"
#include "platform/desktop/exit_hook.h"
#include "platform/desktop/screen.h"
#include "platform/locale_formats.h"
#include "platform/open_file_limit.h"
#include "platform/qt_options.h"
#include "platform/service/service_application.h"
#include "platform/service/service_switches.h"

#include <QMessageBox>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

namespace {

// What the stop at an exit() may take: it does not wait for the sessions, whose sockets would need events.
constexpr std::chrono::seconds ProgramEndBound(10);

// The exit code of a start that cannot hold its working folder.
constexpr int FolderRefusedExitCode = 1;

// Said on standard error, and in a message box where someone sees the desktop.
void RefuseWorkingFolder(const std::string& refusal, bool serviceRun)
{
    std::cerr << ProgramName << ": " << refusal << std::endl;
    if (!serviceRun && WindowsOnScreen()) {
        QString text = AnsiToQString(refusal);
        text[0] = text[0].toUpper();
        QMessageBox::critical(nullptr, AnsiToQString(AppTitle), text + QStringLiteral("."));
    }
}

// A folder that could not be used because this user may not write it may still be another generator's: the
// start is then a second start there, refused as any.
bool FolderOfAnotherGenerator(const std::vector<TFolderRefusal>& refusedFolders, std::string& refusal)
{
    for (const TFolderRefusal& refused : refusedFolders) {
        if (HoldWorkingFolder(THeldFolder(refused.Folder), refusal) == TFolderHold::InUse) {
            return true;
        }
    }
    return false;
}

QStringList ArgumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's own options (-platform, -display, -style ...) stay for Qt; what is left must be the framework's
    // switches, or nothing starts: checked before anything connects to a display, which may not be there.
    const QStringList switches = WithoutQtOptions(ArgumentsOf(argc, argv));
    const std::string refusal = CommandLineRefusal(ParseServiceSwitches(switches), ProgramName);
    if (!refusal.empty()) {
        std::cerr << refusal << std::flush;
        return CommandLineRefusedExitCode;
    }
    // A write to a peer or a display that has gone fails and takes its own way (a session's error, the
    // display's end through the exit hook) instead of ending the program before its counters are saved.
    std::signal(SIGPIPE, SIG_IGN);
    RaiseOpenFileLimit();
    // First of all, before any thread starts: a service holds the stop signals back for its own thread.
    TServiceApplication serviceApplication(switches, StartIdentifier());
    // Without a desktop, as the service, or only to control it (often as root, without access to the
    // user's display), the window lives on Qt's offscreen platform.
    const bool noDesktop =
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (noDesktop || serviceApplication.IsServiceRun() || serviceApplication.ControlsService()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    TApplicationEvents application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ProgramName));
    QApplication::setApplicationDisplayName(AnsiToQString(AppTitle));
    LoadLocaleFormats();

    // One generator per working folder: held before anything reads or writes the settings or a log; a
    // start that cannot hold it leaves the folder, the logs and the service log as they are.
    const TDataDirChoice choice = ChooseDataDir(QStringToAnsi(QCoreApplication::applicationDirPath()));
    TWorkingFolder workingFolder{THeldFolder(choice.Dir), choice.Refused};
    if (!serviceApplication.ControlsService()) {
        std::string refusal;
        if (FolderOfAnotherGenerator(choice.Refused, refusal) ||
            HoldWorkingFolder(workingFolder.Held, refusal) != TFolderHold::Held) {
            RefuseWorkingFolder(refusal, serviceApplication.IsServiceRun());
            return FolderRefusedExitCode;
        }
        for (const TFolderRefusal& refused : choice.Refused) {
            std::cerr << ProgramName << ": the working folder " << refused.Folder
                      << " cannot be used: " << refused.Reason << "; working in " << workingFolder.Held.Name()
                      << std::endl;
        }
    }

    TServForm servForm(serviceApplication);
    TFormMain formMain(servForm.ServiceMode(), std::move(workingFolder));
    servForm.SetFormMain(&formMain);
    // Should the process leave through exit() with the window open (Qt's xcb platform calls exit(1) once
    // the X server goes away), the streams are stopped and their counters saved all the same.
    // A stop there that fails ends the process with its own exit code, which exit() cannot be told.
    const TExitHook exitHook(
        [&formMain] {
            formMain.StopAtProgramEnd();
            if (formMain.StopHasFailed()) {
                std::fflush(nullptr);
                std::_Exit(StopFailedExitCode);
            }
        },
        ProgramEndBound);

    // A desktop program takes the stop signals as an external quit; the service thread takes them as
    // the service's stop, after which the window is closed.
    std::unique_ptr<TQuitSignals> quitSignals;
    if (!servForm.ServiceMode()) {
        quitSignals = std::make_unique<TQuitSignals>();
        QObject::connect(quitSignals.get(), &TQuitSignals::quitRequested, &formMain, &TFormMain::WMQuit);
    }
    QObject::connect(&servForm, &TServForm::serviceEnded, &formMain, &QWidget::close, Qt::QueuedConnection);
    QObject::connect(&formMain, &TFormMain::closed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    const int exitCode = serviceApplication.Run(servForm);
    return exitCode == 0 && formMain.StopHasFailed() ? StopFailedExitCode : exitCode;
}
