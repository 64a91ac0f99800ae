/*
 * Builds a fixed-size about dialog whose widgets all sit at absolute positions on one panel
 * covering the client area. The constructor places the product name, the picture, the info lines
 * and the centred description. It then calls FormCreate, which replaces the first info line with
 * the release banner and so needs TextInfo already filled. The name's bold font shrinks one pixel
 * at a time until the text fits its label or reaches the smallest size, and OK accepts the dialog.
 */
#include "engine/about_box.h"

#include "engine/pictures.h"
#include "engine/release.h"
#include "platform/code_page.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

constexpr int ClientWidth = 635;
constexpr int ClientHeight = 372;
constexpr int NameWidth = 611;
constexpr int NamePixelSize = 19;
constexpr int NameMinPixelSize = 12;

// The design's first line stands for the banner, which replaces it at creation.
const QString InfoLines = QStringLiteral("Release\n"
                                         "Copyright \u00A9 Tarvelo Systems. All rights reserved.\n"
                                         "Support: support@tarvelo-systems.example\n"
                                         "Web: https://www.tarvelo-systems.example/pylfex5");

const QString Description = QStringLiteral(
    "Pylfex5 generates ASCII data over several serial ports or over TCP/IP and UDP networks, mainly to test "
    "the Dravon5 data capture program. It sends dozens of continuous data streams built from data types "
    "with escape sequences for the date, time, serial number, computer name and IP address, and from files "
    "that may hold escape sequences too.");

// A template so the same settings serve both QPlainTextEdit and QTextEdit; with the scroll bars
// off, text beyond the fixed rectangle is hidden rather than reachable by scrolling.
template <typename TMemo> void MakeBorderlessReadOnly(TMemo* memo)
{
    memo->setReadOnly(true);
    memo->setFrameShape(QFrame::NoFrame);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

} // namespace

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Pylfex"));
    setFixedSize(ClientWidth, ClientHeight);
    setStyleSheet(QStringLiteral("TAboutBox, QPlainTextEdit, QTextEdit { background: white; }"));

    Panel1 = new QWidget(this);
    Panel1->setGeometry(0, 0, ClientWidth, ClientHeight);

    ProductName = new QLabel(QStringLiteral("Pylfex5 - Tarvelo Serial and Network Data Stream Generator"), Panel1);
    QFont nameFont(QStringLiteral("Arial"));
    nameFont.setBold(true);
    nameFont.setPixelSize(NamePixelSize);
    // A wider stand-in for Arial would cut the name: it gets smaller until the name fits.
    while (nameFont.pixelSize() > NameMinPixelSize &&
           QFontMetrics(nameFont).horizontalAdvance(ProductName->text()) > NameWidth) {
        // At most seven steps, from 19 down to 12 pixels; a name still too wide at 12 stays cut.
        nameFont.setPixelSize(nameFont.pixelSize() - 1);
    }
    ProductName->setFont(nameFont);
    ProductName->setAlignment(Qt::AlignCenter);
    // (635 - 611) / 2 = 12, so the label sits centred in the window.
    ProductName->setGeometry((ClientWidth - NameWidth) / 2, 14, NameWidth, 28);

    ImageTarvelo = new QLabel(Panel1);
    ImageTarvelo->setPixmap(ProductPicture(200, 139));
    ImageTarvelo->setScaledContents(true);
    ImageTarvelo->setGeometry(20, 56, 200, 139);

    TextInfo = new QPlainTextEdit(InfoLines, Panel1);
    MakeBorderlessReadOnly(TextInfo);
    TextInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    TextInfo->setGeometry(232, 80, 391, 84);

    TextDesc = new QTextEdit(Panel1);
    MakeBorderlessReadOnly(TextDesc);
    TextDesc->setPlainText(Description);
    QTextCursor all(TextDesc->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    // Merging onto a selection of the whole document centres every paragraph while keeping their
    // other block settings.
    all.mergeBlockFormat(centred);
    TextDesc->setGeometry(16, 200, 604, 129);

    OKButton = new QPushButton(QStringLiteral("OK"), Panel1);
    OKButton->setDefault(true);
    // 544, 335 from the 635 by 372 client size, leaving 16 pixels to the right of the 75-wide
    // button and 10 below it.
    OKButton->setGeometry(ClientWidth - 91, ClientHeight - 37, 75, 27);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    FormCreate();
}

void TAboutBox::FormCreate()
{
    QTextCursor firstLine(TextInfo->document()->firstBlock());
    // The first block has no separator before it, so the selection covers only that line's text
    // and the lines after it stay.
    firstLine.select(QTextCursor::BlockUnderCursor);
    firstLine.insertText(AnsiToQString(ReleaseBanner));
}
