#pragma once

#include <QFileDialog>
#include <QWidget>

class QLineEdit;
class QToolButton;

// How the browse button of a file edit asks for its name.
struct TBrowseDialog
{
    QString title;
    QString filter;        // descriptions and patterns separated by "|", as "PEM files (*.pem)|*.pem"
    QString defaultSuffix; // added to a typed name without one
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
};

// An edit for a file or folder name with a browse button that opens Qt's file dialog on the edit's text.
class TFileEdit : public QWidget
{
    Q_OBJECT

public:
    TFileEdit(TBrowseDialog browse, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);

    QLineEdit* Edit = nullptr;
    QToolButton* Browse = nullptr;

signals:
    void textChanged();

private:
    void BrowseClick();

    TBrowseDialog browse_;
};

// Qt's name filters from "description|patterns|..." pairs: ";" between patterns becomes a blank, and "*.*"
// (every name on the system the format comes from) becomes "*".
QStringList QtNameFilters(const QString& filter);
