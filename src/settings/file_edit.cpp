/*
 * Turns pipe-separated description and pattern strings into Qt name filters, and implements a line
 * edit with a browse button. The button opens a non-native QFileDialog that starts from the edit's
 * text and writes the chosen name back. The inner edit's textChanged is passed on as the widget's
 * own signal, so a setText call and a browse result each signal a change.
 */
#include "settings/file_edit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

QStringList QtNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are taken in pairs, and an odd last part with no patterns is dropped. For "PEM
    // (*.pem)|*.pem;*.crt|All (*.*)|*.*" the result is "PEM (*.pem *.crt)" and "All (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        // The description's own bracketed list is cut off because the patterns are rebuilt from
        // the next part; a "(" at position 0 is kept.
        if (open > 0) {
            description = description.left(open).trimmed();
        }
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // The expression is anchored at both ends, so only a pattern that is exactly "*.*" is
        // replaced.
        patterns.replaceInStrings(QRegularExpression(QStringLiteral("^\\*\\.\\*$")), QStringLiteral("*"));
        filters.append(description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return filters;
}

TFileEdit::TFileEdit(TBrowseDialog browse, QWidget* parent)
    : QWidget(parent), Edit(new QLineEdit(this)), Browse(new QToolButton(this)), browse_(std::move(browse))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(Edit, 1);
    Browse->setText(QStringLiteral("..."));
    Browse->setToolTip(browse_.title);
    layout->addWidget(Browse);
    // Focus given to the widget goes to the line edit.
    setFocusProxy(Edit);
    connect(Edit, &QLineEdit::textChanged, this, &TFileEdit::textChanged);
    connect(Browse, &QToolButton::clicked, this, &TFileEdit::BrowseClick);
}

QString TFileEdit::text() const
{
    return Edit->text();
}

void TFileEdit::setText(const QString& text)
{
    Edit->setText(text);
}

void TFileEdit::BrowseClick()
{
    QFileDialog dialog(window(), browse_.title);
    dialog.setObjectName(QStringLiteral("BrowseDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(browse_.mode);
    // In folder mode the dialog opens in the typed folder and lists only folders; in the other
    // modes it preselects the typed name and applies the filters and default suffix.
    if (browse_.mode == QFileDialog::Directory) {
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setDirectory(Edit->text());
    } else {
        dialog.setNameFilters(QtNameFilters(browse_.filter));
        dialog.setDefaultSuffix(browse_.defaultSuffix);
        dialog.selectFile(Edit->text());
    }
    // A cancelled dialog, or one with nothing selected, leaves the text unchanged.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        Edit->setText(dialog.selectedFiles().front());
    }
}
