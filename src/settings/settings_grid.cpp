#include "settings/settings_grid.h"

#include "settings/grid_delegate.h"
#include "settings/grid_model.h"

#include <QHeaderView>
#include <algorithm>
#include <QScrollBar>

namespace {

constexpr int RowHeight = 18;

void StyleAsGrid(QTableView* view)
{
    view->setShowGrid(true);
    view->verticalHeader()->hide();
    view->verticalHeader()->setMinimumSectionSize(RowHeight);
    view->verticalHeader()->setDefaultSectionSize(RowHeight);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                          QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

} // namespace

TSettingsGrid::TSettingsGrid(TGridModel* model, QWidget* parent)
    : QTableView(parent), model_(model), delegate_(new TGridDelegate(this)), frozen_(new QTableView(this))
{
    setModel(model_);
    setItemDelegate(delegate_);
    StyleAsGrid(this);

    frozen_->setModel(model_);
    frozen_->setItemDelegate(delegate_);
    StyleAsGrid(frozen_);
    frozen_->setSelectionModel(selectionModel());
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollMode(verticalScrollMode());
    frozen_->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
    viewport()->stackUnder(frozen_);
    for (int column = 1; column < model_->columnCount(); ++column) {
        frozen_->setColumnHidden(column, true);
    }
    frozen_->show();

    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int newSize) {
        if (section == 0) {
            frozen_->setColumnWidth(0, newSize);
            PlaceFrozenColumn();
        }
    });
    connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
            &QAbstractSlider::setValue);
    PlaceFrozenColumn();
}

int TSettingsGrid::SelectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void TSettingsGrid::SelectRow(int row)
{
    if (row < 0 || row >= model_->rowCount()) {
        clearSelection();
        setCurrentIndex({});
        return;
    }
    setCurrentIndex(model_->index(row, 0));
    selectRow(row);
}

void TSettingsGrid::FitColumns()
{
    for (int column = 0; column < model_->columnCount(); ++column) {
        resizeColumnToContents(column);
        if (!model_->Column(column).widens) {
            setColumnWidth(column, std::max(columnWidth(column), 60));
        }
    }
    frozen_->setColumnWidth(0, columnWidth(0));
    PlaceFrozenColumn();
}

void TSettingsGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    PlaceFrozenColumn();
}

QModelIndex TSettingsGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    // Keeps the cell the cursor moves to from hiding under the frozen column.
    if (cursorAction == MoveLeft && current.column() > 0 &&
        visualRect(current).topLeft().x() < frozen_->columnWidth(0)) {
        const int offset = visualRect(current).topLeft().x() - frozen_->columnWidth(0);
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + offset);
    }
    return current;
}

void TSettingsGrid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (index.column() > 0) {
        QTableView::scrollTo(index, hint);
    }
}

void TSettingsGrid::PlaceFrozenColumn()
{
    frozen_->setGeometry(frameWidth(), frameWidth(), columnWidth(0),
                         viewport()->height() + horizontalHeader()->height());
}
