/*
 * Builds the modal settings window, ties every option control to one pending-change state held as
 * the enabled state of Apply and OK, and runs the Apply, OK, Cancel, close and help flows. The
 * constructor connects the change signals before reading the file, so filling the controls marks
 * them changed until the buttons are turned off at the end. Apply commits open edits, checks the
 * log folder, writes the tables and sets SettingsApplied. SettingsApplied then decides whether
 * Cancel or closing gives Accepted.
 */
#include "settings/form_settings.h"

#include "helpers/folder_writable.h"
#include "helpers/general.h"
#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/desktop/help.h"
#include "settings/file_edit.h"
#include "settings/grid_model.h"
#include "settings/settings_grid.h"
#include "settings/spin_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>

namespace {

constexpr int ClientWidth = 926;
constexpr int ClientHeight = 584;

bool AskAbandon(QWidget* parent)
{
    // Only Yes abandons the changes; No, which is the default, and Cancel both keep the window
    // open with its changes.
    return QMessageBox::question(parent, QStringLiteral("Pylfex5 Settings"),
                                 QStringLiteral("Confirm Abandon Settings Changes"),
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                 QMessageBox::No) == QMessageBox::Yes;
}

} // namespace

TFormSettings::TFormSettings(TSettingsPlaces places, QWidget* parent)
    : QDialog(parent), Beep(&QApplication::beep), ConfirmAbandon([this] { return AskAbandon(this); }),
      places_(std::move(places))
{
    setObjectName(QStringLiteral("FormSettings"));
    setWindowTitle(QStringLiteral("Pylfex5 Settings"));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    setFont(font);
    CreatePages();
    resize(ClientWidth, ClientHeight);
    ConnectChanges();

    ReadSettings();
    TablesRead();
    NxPageControl->setCurrentWidget(SheetGeneral);
    CreateFolderTree(places_.CertDir);
    CompleteCertNames();
    // Filling the controls above fired their change signals and enabled both buttons; turning them
    // off here makes a newly opened window count as unchanged.
    doApply->setEnabled(false);
    doOK->setEnabled(false);
    SettingsApplied = false;
}

TFormSettings::~TFormSettings()
{
    // A window destroyed while shown hides first, and a cell editor still open then commits: the checks
    // and handlers it would reach are gone by that time.
    for (TSettingsGrid* grid : {GridDataType, GridNetwork, GridSerial}) {
        grid->Model()->EditAccept = nullptr;
        disconnect(grid, nullptr, this, nullptr);
    }
    disconnect(NxPageControl, nullptr, this, nullptr);
}

void TFormSettings::ConnectChanges()
{
    for (QCheckBox* box : {AutoStart, SerialDSR, LogFileEnabled, LogFileConn}) {
        connect(box, &QCheckBox::clicked, this, &TFormSettings::Changed);
    }
    // The IPv6 box also rebuilds the local address list before it marks the change.
    connect(NetworkIpv6, &QCheckBox::clicked, this, &TFormSettings::NetworkIpv6Click);
    for (QLineEdit* edit : {HttpUserAgent, NetworkSslPassword, NetworkSslDomainName}) {
        connect(edit, &QLineEdit::textChanged, this, &TFormSettings::Changed);
    }
    for (TFileEdit* edit : {LogFileDir, NetworkSslCert, NetworkSslCAChain, NetworkSslPrvKey, NetworkSslCliCertAuth}) {
        connect(edit, &TFileEdit::textChanged, this, &TFormSettings::Changed);
    }
    connect(NetworkSslSecLevel, &QComboBox::currentIndexChanged, this, &TFormSettings::Changed);
    // Typing, before it ends and the value is taken, is a change already.
    for (TSpinEdit* spin : SpinEdits()) {
        connect(spin, &QSpinBox::valueChanged, this, &TFormSettings::Changed);
        connect(spin, &TSpinEdit::textEdited, this, &TFormSettings::Changed);
    }
    // textEdited fires only on user typing, not on setText, so filling the field from the file
    // keeps the password that could not be opened.
    connect(NetworkSslPassword, &QLineEdit::textEdited, this, [this] { unopenedPassword_.clear(); });
    connect(doApply, &QPushButton::clicked, this, &TFormSettings::doApplyClick);
    connect(doOK, &QPushButton::clicked, this, &TFormSettings::doOKClick);
    connect(doCancel, &QPushButton::clicked, this, &TFormSettings::doCancelClick);
    connect(doHelp, &QPushButton::clicked, this, &TFormSettings::doHelpClick);
}

std::vector<TSpinEdit*> TFormSettings::SpinEdits() const
{
    return {NetworkAttempts, NetworkNewSess, NetworkWaitSecs, NetworkKeepAliveSecs, NetworkGapMin, NetworkGapMax};
}

void TFormSettings::CompleteCertNames()
{
    // Names with no leading "/" are taken relative to the certificate folder and shown in full:
    // "server.pem" with CertDir "/etc/certs/" becomes "/etc/certs/server.pem".
    for (TFileEdit* edit : {NetworkSslCert, NetworkSslPrvKey, NetworkSslCAChain}) {
        const std::string name = QStringToAnsi(edit->text());
        if (!name.empty() && name.front() != '/') {
            edit->setText(AnsiToQString(places_.CertDir + name));
        }
    }
}

void TFormSettings::ShowStatus(const std::string& text)
{
    Status->showMessage(AnsiToQString(text));
}

void TFormSettings::Changed()
{
    doApply->setEnabled(true);
    doOK->setEnabled(true);
}

void TFormSettings::NetworkIpv6Click()
{
    SetLocalIPs();
    Changed();
}

bool TFormSettings::CommitEdits()
{
    bool accepted = true;
    for (TSettingsGrid* grid : {GridDataType, GridNetwork, GridSerial}) {
        // Each grid's CommitEdits is called before the &&, so a refusal in one grid does not stop
        // the others from committing.
        accepted = grid->CommitEdits() && accepted;
    }
    for (TSpinEdit* spin : SpinEdits()) {
        // interpretText turns typed text into the spin's value, which emits valueChanged when the
        // value differs.
        spin->interpretText();
    }
    return accepted;
}

void TFormSettings::doApplyClick()
{
    if (!CommitEdits()) {
        return;
    }
    // The log folder is checked only while logging is on; a failure shows on the General page and
    // leaves Apply enabled.
    if (LogFileEnabled->isChecked()) {
        std::string errText;
        if (!TestFolderWritable(QStringToAnsi(LogFileDir->text()), errText)) {
            ShowStatus("Invalid Log Directory - " + errText);
            NxPageControl->setCurrentWidget(SheetGeneral);
            return;
        }
    }
    // This is set before the write is tried, so from here on the window's result is Accepted
    // whether or not TablesWrite succeeds.
    SettingsApplied = true;
    try {
        TablesWrite();
    } catch (const Exception& error) {
        ShowStatus("Failed to Save Settings - " + error.Message());
    }
}

void TFormSettings::doOKClick()
{
    if (!CommitEdits()) {
        return;
    }
    // With no pending change, OK closes without writing anything.
    if (doApply->isEnabled()) {
        doApplyClick();
    }
    // The window closes only when Apply is no longer enabled; otherwise it stays open so the
    // status message can be read.
    if (!doApply->isEnabled()) {
        done(Accepted);
    }
}

bool TFormSettings::AbandonChanges()
{
    // The question is asked only when changes are pending, as shown by OK being enabled.
    if (doOK->isEnabled() && !ConfirmAbandon()) {
        return false;
    }
    doApply->setEnabled(false);
    doOK->setEnabled(false);
    return true;
}

void TFormSettings::doCancelClick()
{
    if (AbandonChanges()) {
        // Cancel after an earlier Apply still gives Accepted, because settings were saved by then.
        done(SettingsApplied ? Accepted : Rejected);
    }
}

bool TFormSettings::CloseAbandoningChanges()
{
    // The pending state is read before the buttons are cleared, so the return value reports it; no
    // question is asked.
    const bool unsaved = doApply->isEnabled();
    doApply->setEnabled(false);
    doOK->setEnabled(false);
    done(SettingsApplied ? Accepted : Rejected);
    return unsaved;
}

void TFormSettings::reject()
{
    // Escape reaches reject, which goes through the same confirmation as Cancel instead of closing
    // at once.
    doCancelClick();
}

void TFormSettings::closeEvent(QCloseEvent* event)
{
    if (doApply->isEnabled() && !AbandonChanges()) {
        event->ignore();
        return;
    }
    event->accept();
    done(SettingsApplied ? Accepted : Rejected);
}

void TFormSettings::keyPressEvent(QKeyEvent* event)
{
    // F1 opens help wherever focus is; every other key goes to QDialog, which handles Escape and
    // Enter.
    if (event->key() == Qt::Key_F1) {
        doHelpClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormSettings::doHelpClick()
{
    std::string errText;
    // A help page that cannot be opened is reported in the status bar.
    if (!OpenHelpTopic(places_.HelpFile, HelpTopic, errText)) {
        ShowStatus(errText);
    }
}
