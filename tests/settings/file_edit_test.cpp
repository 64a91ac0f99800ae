/*
 * Tests how Windows-style file-dialog filter strings become Qt name filters. It also checks that
 * the certificate Browse button opens a file dialog with its title, filters and default suffix,
 * and puts the chosen name into the field.
 */
#include "form_settings_fixture.h"
#include "settings/file_edit.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

TEST(FileEdit, WindowsFiltersBecomeQtNameFilters)
{
    // Each description|pattern pair becomes one Qt filter: semicolons in the description turn into
    // blanks, *.* becomes *, and the pattern part is dropped.
    EXPECT_EQ(QtNameFilters("Cetificate files (*.pem;*.pfx;*.p12;*.der;*.cer;*.crt;*.p7*)|*.pem;*.pfx;*.p12;*.der;"
                            "*.cer;*.crt;*.p7*|All files (*.*)|*.*"),
              QStringList({"Cetificate files (*.pem *.pfx *.p12 *.der *.cer *.crt *.p7*)", "All files (*)"}));
    EXPECT_EQ(QtNameFilters("PEM files (*.pem)|*.pem"), QStringList({"PEM files (*.pem)"}));
    EXPECT_EQ(QtNameFilters(""), QStringList());
}

TEST_F(FormSettingsTest, CertificateBrowseOpensItsDialogAndTakesThePickedName)
{
    TFormSettings& settings = Open();
    settings.show();
    QString title;
    QStringList filters;
    QString suffix;
    // The zero-delay timer fires inside the modal dialog's event loop, since click does not return
    // until the dialog closes.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        dialog->selectFile(dir.filePath("server.pem"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    settings.NetworkSslCert->Browse->click();
    EXPECT_EQ(title, "Select SSL Server Certificate");
    EXPECT_EQ(filters.size(), 2);
    EXPECT_EQ(suffix, "pem");
    EXPECT_EQ(settings.NetworkSslCert->text(), dir.filePath("server.pem"));
    // Taking a picked name counts as a change and turns Apply on.
    EXPECT_TRUE(settings.doApply->isEnabled());
}
