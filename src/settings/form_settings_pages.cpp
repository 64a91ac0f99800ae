/*
 * Builds the settings dialog's widgets in code: a tab control holding three grid pages and two
 * option pages, a row of OK, Apply, Cancel and Help buttons, and a status bar. Small helpers
 * create each control, give it an object name equal to its member name and return it typed. The
 * members assigned here are the ones that OptionKeys reads and writes. Texts given here, such as
 * the user agent and certificate file names, become the fallbacks that ReadSettings keeps when a
 * key is missing.
 */
#include "settings/file_edit.h"
#include "settings/form_settings.h"
#include "settings/spin_edit.h"
#include "netpack/ssl_level_names.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Caption and pattern pairs joined by "|", handed to the file edits' browse dialogs.
const QString CertificateFilter = QStringLiteral(
    "Cetificate files (*.pem;*.pfx;*.p12;*.der;*.cer;*.crt;*.p7*)|*.pem;*.pfx;*.p12;*.der;*.cer;*.crt;*.p7*|"
    "All files (*.*)|*.*");
const QString PemFilter = QStringLiteral("PEM files (*.pem)|*.pem|All files (*.*)|*.*");

// Returns the same pointer with its concrete type, so that creating and naming a control fits in
// one expression.
template <typename T> T* Named(T* control, const char* name)
{
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

QCheckBox* CheckBox(QWidget* parent, const char* name, const char* caption)
{
    return Named(new QCheckBox(QString::fromLatin1(caption), parent), name);
}

// The range set here is also the one that SpinValue clamps stored values into.
TSpinEdit* SpinEdit(QWidget* parent, const char* name, int minimum, int maximum)
{
    auto* spin = Named(new TSpinEdit(parent), name);
    spin->setRange(minimum, maximum);
    return spin;
}

// Items are added in array order, so a combo index equals the array position, which is the number
// stored as ItemIndex.
template <std::size_t N> QComboBox* DropDown(QWidget* parent, const char* name, const std::array<const char*, N>& items)
{
    auto* combo = Named(new QComboBox(parent), name);
    for (const char* item : items) {
        combo->addItem(QString::fromLatin1(item));
    }
    return combo;
}

TFileEdit* FileEdit(QWidget* parent, const char* name, TBrowseDialog browse)
{
    return Named(new TFileEdit(std::move(browse), parent), name);
}

QPushButton* BottomButton(QWidget* parent, const char* name, const char* caption)
{
    return Named(new QPushButton(QString::fromLatin1(caption), parent), name);
}

} // namespace

void TFormSettings::CreatePages()
{
    NxPageControl = Named(new QTabWidget(this), "NxPageControl");
    // Runs first because it creates the three grid sheets that are added as tabs below.
    CreateGridPages();
    SheetGeneral = Named(CreateGeneralPage(), "SheetGeneral");
    SheetNetworkOptions = Named(CreateNetworkOptionsPage(), "SheetNetworkOptions");
    // The tabs are added in this order, so the data-type page is the first index of the tab
    // widget.
    NxPageControl->addTab(SheetDataTypes, QStringLiteral("Data Types"));
    NxPageControl->addTab(SheetNetworkChannels, QStringLiteral("Network Channels"));
    NxPageControl->addTab(SheetSerialChannels, QStringLiteral("Serial Port Channels"));
    NxPageControl->addTab(SheetGeneral, QStringLiteral("General"));
    NxPageControl->addTab(SheetNetworkOptions, QStringLiteral("Network Options"));

    auto* panel = new QHBoxLayout;
    doOK = BottomButton(this, "doOK", "&OK");
    doApply = BottomButton(this, "doApply", "&Apply");
    doCancel = BottomButton(this, "doCancel", "C&ancel");
    doHelp = BottomButton(this, "doHelp", "&Help");
    doOK->setDefault(true);
    // OK and Apply take no focus from a click: a cell editor stays open for them to commit through its
    // cell check, so that a refused text stops them with its message in sight.
    doOK->setFocusPolicy(Qt::TabFocus);
    doApply->setFocusPolicy(Qt::TabFocus);
    for (QPushButton* button : {doOK, doApply, doCancel, doHelp}) {
        panel->addWidget(button);
    }
    panel->addStretch(1);
    // With auto-default off, focusing Cancel does not make it the default button, so Enter still
    // triggers OK.
    doCancel->setAutoDefault(false);
    Status = Named(new QStatusBar(this), "Status");
    Status->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    // No bottom margin, so the status bar sits on the window's lower edge.
    layout->setContentsMargins(6, 6, 6, 0);
    // Stretch factor 1 gives the tabs all spare height, while the buttons and status bar keep
    // their own size.
    layout->addWidget(NxPageControl, 1);
    layout->addLayout(panel);
    layout->addWidget(Status);
}

QWidget* TFormSettings::CreateGeneralPage()
{
    auto* page = new QWidget(this);
    auto* common = new QGroupBox(QStringLiteral("Common"), page);
    AutoStart = CheckBox(common, "AutoStart", "Auto Start");
    NetworkIpv6 = CheckBox(common, "NetworkIpv6", "Support IPv6 Networking");
    NetworkNoPing = CheckBox(common, "NetworkNoPing", "Don't Check Connections with Ping Echo");
    // This starting text is what ReadSettings keeps when the key is absent.
    HttpUserAgent = Named(new QLineEdit(QStringLiteral("Mozilla/5.0 (Windows NT; Pylfex5) "), common), "HttpUserAgent");
    auto* commonLayout = new QFormLayout(common);
    commonLayout->addRow(AutoStart);
    commonLayout->addRow(NetworkIpv6);
    commonLayout->addRow(NetworkNoPing);
    commonLayout->addRow(QStringLiteral("HTTP User Agent"), HttpUserAgent);

    auto* logging = new QGroupBox(QStringLiteral("Logging"), page);
    LogFileEnabled = CheckBox(logging, "LogFileEnabled", "Write Log File ");
    LogFileConn = CheckBox(logging, "LogFileConn", "Log All Connection Attempts");
    // Directory mode, because the setting names a folder for the log, not a file.
    LogFileDir = FileEdit(logging, "LogFileDir",
                          {QStringLiteral("Select Directory for Info Log File"), {}, {}, QFileDialog::Directory});
    auto* loggingLayout = new QFormLayout(logging);
    loggingLayout->addRow(LogFileEnabled);
    loggingLayout->addRow(LogFileConn);
    loggingLayout->addRow(QStringLiteral("Directory"), LogFileDir);

    auto* serial = new QGroupBox(QStringLiteral("Serial"), page);
    SerialDSR = CheckBox(serial, "SerialDSR", "Only Send if DSR");
    auto* serialLayout = new QFormLayout(serial);
    serialLayout->addRow(SerialDSR);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(common);
    layout->addWidget(logging);
    layout->addWidget(serial);
    // The stretch pushes the three groups to the top of the page.
    layout->addStretch(1);
    return page;
}

QWidget* TFormSettings::CreateNetworkOptionsPage()
{
    auto* page = new QWidget(this);
    auto* client = new QGroupBox(QStringLiteral("TCP/IP Client"), page);
    // Range 0..999, where 0 means retry without end, as the row caption says.
    NetworkAttempts = SpinEdit(client, "NetworkAttempts", 0, 999);
    NetworkNewSess = SpinEdit(client, "NetworkNewSess", 1, 200);
    NetworkWaitSecs = SpinEdit(client, "NetworkWaitSecs", 5, 300);
    NetworkKeepAliveSecs = SpinEdit(client, "NetworkKeepAliveSecs", 20, 999);
    NetworkKeepAliveSecs->SetMaxDigits(3);
    NetworkGapMin = SpinEdit(client, "NetworkGapMin", 1, 300);
    NetworkGapMax = SpinEdit(client, "NetworkGapMax", 1, 300);
    // Items come from SslCliSecurityNames in order, matching the stored index and its fallback of
    // 9.
    NetworkSslCliSecurity = DropDown(client, "NetworkSslCliSecurity", SslCliSecurityNames);
    NetworkSslCliCertAuth = FileEdit(client, "NetworkSslCliCertAuth",
                                     {QStringLiteral("Select SSL Certification Authority Bundle File"), {}, {},
                                      QFileDialog::ExistingFile});
    auto* keepAlive = new QHBoxLayout;
    keepAlive->addWidget(NetworkKeepAliveSecs);
    keepAlive->addWidget(new QLabel(QStringLiteral("Zero for no Keep Alive (some routers may get confused)"), client), 1);
    auto* clientLayout = new QFormLayout(client);
    clientLayout->addRow(QStringLiteral("TCP Client Retry Attempts \n(0 for continual)"), NetworkAttempts);
    clientLayout->addRow(QStringLiteral("Maximum New TCP Client\nSessions Per Second"), NetworkNewSess);
    clientLayout->addRow(QStringLiteral("Wait Before Retry (secs)"), NetworkWaitSecs);
    clientLayout->addRow(QStringLiteral("TCP/IP Send Keep Alive every (seconds)"), keepAlive);
    clientLayout->addRow(QStringLiteral("Random Gap Between \nSessions - Minimum (secs)"), NetworkGapMin);
    clientLayout->addRow(QStringLiteral("Maximum (seconds)"), NetworkGapMax);
    clientLayout->addRow(QStringLiteral("SSL Client Security"), NetworkSslCliSecurity);
    clientLayout->addRow(QStringLiteral("SSL Certification Authority Bundle File "), NetworkSslCliCertAuth);

    auto* server = new QGroupBox(QStringLiteral("SSL/TLS TCP/IP Server"), page);
    NetworkSslCert = FileEdit(server, "NetworkSslCert",
                              {QStringLiteral("Select SSL Server Certificate"), CertificateFilter,
                               QStringLiteral("pem"), QFileDialog::AnyFile});
    NetworkSslPrvKey = FileEdit(server, "NetworkSslPrvKey",
                                {QStringLiteral("Select SSL Server Private Key"), PemFilter, {}, QFileDialog::AnyFile});
    // Default file names that survive as fallbacks when their keys are missing.
    NetworkSslCert->setText(QStringLiteral("dravn-cert.pem"));
    NetworkSslPrvKey->setText(QStringLiteral("dravon-prvkey.pem"));
    NetworkSslPassword = Named(new QLineEdit(server), "NetworkSslPassword");
    // Password echo mode hides the typed text, which is sealed when written.
    NetworkSslPassword->setEchoMode(QLineEdit::Password);
    // Left empty here, because ReadSettings fills it with the local computer name when nothing is
    // stored.
    NetworkSslDomainName = Named(new QLineEdit(server), "NetworkSslDomainName");
    NetworkSslCAChain = FileEdit(server, "NetworkSslCAChain",
                                 {QStringLiteral("Select SSL Certificate Authority Chain"), PemFilter, {},
                                  QFileDialog::AnyFile});
    // Items come from SslSrvSecurityNames, matching the stored index and its fallback of 5.
    NetworkSslSecLevel = DropDown(server, "NetworkSslSecLevel", SslSrvSecurityNames);
    auto* serverLayout = new QFormLayout(server);
    serverLayout->addRow(QStringLiteral("SSL Server Certificate or Bundle with Key and Inters"), NetworkSslCert);
    serverLayout->addRow(QStringLiteral("SSL Server Private Key"), NetworkSslPrvKey);
    serverLayout->addRow(QStringLiteral("Private Key Password"), NetworkSslPassword);
    serverLayout->addRow(QStringLiteral("Certificate Domain Name"), NetworkSslDomainName);
    serverLayout->addRow(QStringLiteral("SSLServer Intermediate Chain"), NetworkSslCAChain);
    serverLayout->addRow(QStringLiteral("SSL Server Security Level"), NetworkSslSecLevel);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(client);
    layout->addWidget(server);
    layout->addStretch(1);
    return page;
}
