#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class QWidget;

// The about window: product name and picture, the release banner with the publisher's notice and contact
// lines, and a short description. OK closes it.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* owner);

    QWidget* Panel1 = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* ImageTarvelo = nullptr;
    QPlainTextEdit* TextInfo = nullptr;
    QTextEdit* TextDesc = nullptr;
    QPushButton* OKButton = nullptr;

private:
    void FormCreate();
};
