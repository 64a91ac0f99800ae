/*
 * Builds one settings page: a horizontal bar above a grid that takes the rest of the height. When
 * the prefix is not empty, the bar starts with move up and move down buttons using the style's
 * arrows. These are followed by add, delete and copy buttons whose icons are drawn at run time in
 * the palette's button-text colour, with sunken separators between the groups. A label with the
 * given text fills the remaining width. Nothing is connected to the buttons here: callers reach
 * them through the public fields, which stay null when there are no row buttons.
 */
#include "settings/grid_page.h"

#include "settings/settings_grid.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

enum class TRowPicture
{
    Add,
    Delete,
    Copy,
};

QIcon RowPicture(TRowPicture picture, const QColor& ink)
{
    // A transparent 16 by 16 pixmap lets only the strokes show over the button face.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 2));
    switch (picture) {
    case TRowPicture::Add:
        painter.drawLine(8, 3, 8, 13);
        painter.drawLine(3, 8, 13, 8);
        break;
    case TRowPicture::Delete:
        painter.drawLine(4, 4, 12, 12);
        painter.drawLine(12, 4, 4, 12);
        break;
    case TRowPicture::Copy:
        painter.setPen(QPen(ink, 1.5));
        painter.drawRect(QRectF(2.5, 2.5, 8, 8));
        // The front square is filled white before its outline is drawn, so the lines of the back
        // square do not show through it.
        painter.fillRect(QRectF(6, 6, 8, 8), Qt::white);
        painter.drawRect(QRectF(5.5, 5.5, 8, 8));
        break;
    }
    return QIcon(pixmap);
}

QToolButton* RowButton(QWidget* parent, const QString& name, const char* hint, const QIcon& icon)
{
    auto* button = new QToolButton(parent);
    // The object name joins prefix and role, so "Data" gives "DataButtonAddRow".
    button->setObjectName(name);
    button->setToolTip(QString::fromLatin1(hint));
    button->setIcon(icon);
    button->setAutoRaise(true);
    return button;
}

QFrame* Separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

TGridPage::TGridPage(const QString& prefix, const QString& text, TSettingsGrid* grid, QWidget* parent)
    : QWidget(parent)
{
    auto* bar = new QHBoxLayout;
    bar->setSpacing(2);
    if (!prefix.isEmpty()) {
        // The colour is taken once, here; the drawn icons do not follow later palette changes.
        const QColor ink = palette().color(QPalette::ButtonText);
        MoveUp = RowButton(this, prefix + "ButtonMoveUp", "Move Row Up", style()->standardIcon(QStyle::SP_ArrowUp));
        MoveDown = RowButton(this, prefix + "ButtonMoveDown", "Move Row Down",
                             style()->standardIcon(QStyle::SP_ArrowDown));
        AddRow = RowButton(this, prefix + "ButtonAddRow", "Add New Row", RowPicture(TRowPicture::Add, ink));
        DelRow = RowButton(this, prefix + "ButtonDelRow", "Delete Row", RowPicture(TRowPicture::Delete, ink));
        CopyRow = RowButton(this, prefix + "ButtonCopyRow", "Copy Row", RowPicture(TRowPicture::Copy, ink));
        bar->addWidget(MoveUp);
        bar->addWidget(MoveDown);
        bar->addWidget(Separator(this));
        bar->addWidget(AddRow);
        bar->addWidget(DelRow);
        bar->addWidget(CopyRow);
        bar->addWidget(Separator(this));
    }
    auto* label = new QLabel(text, this);
    // With plain text format, the label never reads its text as rich text.
    label->setTextFormat(Qt::PlainText);
    // A stretch of 1 gives the label all spare width, which keeps the buttons packed at the left.
    bar->addWidget(label, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    // Adding the grid reparents it to the page, and its stretch of 1 gives it all the height the
    // bar does not need.
    layout->addWidget(grid, 1);
}
