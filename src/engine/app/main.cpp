#include "engine/form_main.h"
#include "engine/quit_signals.h"
#include "engine/release.h"
#include "engine/serv_form.h"
#include "platform/code_page.h"
#include "platform/desktop/application_events.h"
#include "platform/locale_formats.h"
#include "platform/open_file_limit.h"

#include <QStringList>

namespace {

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
    const QStringList arguments = ArgumentsOf(argc, argv);
    // Without a desktop, or as the service, the window lives on Qt's offscreen platform.
    const bool noDesktop =
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (noDesktop || IsServiceRun(arguments, StartIdentifier())) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    TApplicationEvents application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pylfex5"));
    QApplication::setApplicationDisplayName(AnsiToQString(AppTitle));
    LoadLocaleFormats();

    TServForm servForm(arguments);
    TFormMain formMain(servForm.ServiceMode());

    TQuitSignals quitSignals;
    QObject::connect(&quitSignals, &TQuitSignals::quitRequested, &formMain, &TFormMain::WMQuit);
    QObject::connect(&formMain, &TFormMain::closed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    return TApplicationEvents::exec();
}
