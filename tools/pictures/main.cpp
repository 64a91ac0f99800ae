// Takes pictures of the main window with its streams running and of every page of the settings window,
// into the folder named by the first argument. Runs on the settings the registry store names.
#include "engine/form_main.h"
#include "platform/desktop/help.h"
#include "platform/locale_formats.h"
#include "settings/form_settings.h"
#include "settings/settings_grid.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <cstdio>

namespace {

void PumpFor(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

bool Save(QWidget& widget, const QDir& folder, const QString& name)
{
    const QString path = folder.filePath(name);
    const bool saved = widget.grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "Saved" : "Failed to save", qPrintable(path));
    return saved;
}

QString PageFileName(const QString& caption)
{
    return QStringLiteral("settings-") + caption.toLower().replace(QLatin1Char(' '), QLatin1Char('-')) +
           QStringLiteral(".png");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: pylfex5_pictures <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QApplication::setStyle(QStringLiteral("Fusion"));
    LoadLocaleFormats();

    TFormMain form(false);
    const QDeadlineTimer started(30000);
    while (!form.doStop->isEnabled() && !started.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    PumpFor(8000); // lines and connections for the progress list and the log
    bool saved = Save(form, folder, QStringLiteral("main-window.png"));
    form.StopAllStreams();

    TFormSettings settings(TSettingsPlaces{form.IniFileName, form.CertDir, form.ProgDir + "/" + HelpFileName,
                                           &form.SerialPortList},
                           &form);
    settings.show();
    settings.GridNetwork->SelectRow(1);
    for (int page = 0; page < settings.NxPageControl->count(); ++page) {
        settings.NxPageControl->setCurrentIndex(page);
        PumpFor(300);
        saved = Save(settings, folder, PageFileName(settings.NxPageControl->tabText(page))) && saved;
    }
    settings.close();
    form.close();
    return saved ? 0 : 1;
}
