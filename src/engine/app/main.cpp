#include "engine/form_main.h"
#include "engine/quit_signals.h"
#include "engine/release.h"
#include "engine/serv_form.h"
#include "platform/code_page.h"
#include "platform/desktop/application_events.h"
#include "platform/desktop/exit_hook.h"
#include "platform/locale_formats.h"
#include "platform/open_file_limit.h"
#include "platform/service/service_application.h"
#include "platform/service/service_switches.h"

#include <QStringList>
#include <chrono>
#include <iostream>
#include <memory>

namespace {

// What the stop at an exit() may take: it does not wait for the sessions, whose sockets would need events.
constexpr std::chrono::seconds ProgramEndBound(10);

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
    RaiseOpenFileLimit();
    // First of all, before any thread starts: a service holds the stop signals back for its own thread.
    TServiceApplication serviceApplication(ArgumentsOf(argc, argv), StartIdentifier());
    // Without a desktop, as the service, or only to control it (often as root, without access to the
    // user's display), the window lives on Qt's offscreen platform.
    const bool noDesktop =
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (noDesktop || serviceApplication.IsServiceRun() || serviceApplication.ControlsService()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    TApplicationEvents application(argc, argv);
    // Qt has taken its own options (-platform, -display, -style ...) off the command line; what is left
    // must be the framework's switches, or nothing starts.
    const std::string refusal =
        CommandLineRefusal(ParseServiceSwitches(QCoreApplication::arguments()), "pylfex5");
    if (!refusal.empty()) {
        std::cerr << refusal << std::flush;
        return CommandLineRefusedExitCode;
    }
    QApplication::setApplicationName(QStringLiteral("pylfex5"));
    QApplication::setApplicationDisplayName(AnsiToQString(AppTitle));
    LoadLocaleFormats();

    TServForm servForm(serviceApplication);
    TFormMain formMain(servForm.ServiceMode());
    servForm.SetFormMain(&formMain);
    // Should the process leave through exit() with the window open (Qt's xcb platform calls exit(1) once
    // the X server goes away), the streams are stopped and their counters saved all the same.
    const TExitHook exitHook([&formMain] { formMain.StopAtProgramEnd(); }, ProgramEndBound);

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
    return serviceApplication.Run(servForm);
}
