/*
 * Shows a TGridModel in a table whose first column stays put while the others scroll sideways. A
 * second QTableView, frozen_, lies over the left edge and shows only column 0 of the same model.
 * It shares the selection model and follows vertical scrolling both ways, while PlaceFrozenColumn
 * keeps it sized to column 0. Edits from either view's delegate are re-emitted as the grid's own
 * cellEdited. Model changes and width changes request a fit through FitColumnsLater, which merges
 * them into one queued FitColumns.
 */
#include "settings/settings_grid.h"

#include "settings/grid_delegate.h"
#include "settings/grid_model.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <vector>

namespace {

constexpr int RowHeight = 18;
constexpr int MinColumnWidth = 60; // of a column that does not grow with its content

// Both views get the same row height, selection rules and edit rules, so their rows line up and
// behave alike under the overlay.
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
    : QTableView(parent), model_(model), frozen_(new QTableView(this)), delegate_(new TGridDelegate(this)),
      frozenDelegate_(new TGridDelegate(frozen_))
{
    setModel(model_);
    setItemDelegate(delegate_);
    StyleAsGrid(this);

    frozen_->setObjectName(QStringLiteral("FrozenColumn"));
    frozen_->setModel(model_);
    frozen_->setItemDelegate(frozenDelegate_);
    // Signal to signal: button clicks in the frozen column are re-emitted by delegate_, so
    // listeners of delegate_ alone hear both views.
    connect(frozenDelegate_, &TGridDelegate::cellButtonClicked, delegate_, &TGridDelegate::cellButtonClicked);
    connect(delegate_, &TGridDelegate::cellEdited, this, &TSettingsGrid::cellEdited);
    connect(frozenDelegate_, &TGridDelegate::cellEdited, this, &TSettingsGrid::cellEdited);
    StyleAsGrid(frozen_);
    // With one shared selection model, a row picked in either view is highlighted in both.
    frozen_->setSelectionModel(selectionModel());
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollMode(verticalScrollMode());
    frozen_->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
    // Puts the main viewport below frozen_, so the overlay is drawn on top of it.
    viewport()->stackUnder(frozen_);
    // Hides every column but the first, as counted when the grid is made.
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
    // The two connections loop only in appearance: QAbstractSlider::setValue emits valueChanged
    // only when the value changes, so the echo stops after one step.
    connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
            &QAbstractSlider::setValue);
    PlaceFrozenColumn();

    // These signals can come in bursts, for example one per inserted row, and FitColumnsLater
    // turns each burst into one fit.
    connect(model_, &QAbstractItemModel::dataChanged, this, &TSettingsGrid::FitColumnsLater);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &TSettingsGrid::FitColumnsLater);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &TSettingsGrid::FitColumnsLater);
}

int TSettingsGrid::SelectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void TSettingsGrid::SelectRow(int row)
{
    // An out-of-range row, -1 included, clears both the selection and the current index.
    if (row < 0 || row >= model_->rowCount()) {
        clearSelection();
        setCurrentIndex({});
        return;
    }
    setCurrentIndex(model_->index(row, 0));
    selectRow(row);
}

bool TSettingsGrid::CommitEdits()
{
    // The frozen view's result is kept first, so delegate_'s CommitEditors still runs when the
    // frozen view refuses; the result is true only when both accept.
    const bool frozenAccepted = frozenDelegate_->CommitEditors();
    return delegate_->CommitEditors() && frozenAccepted;
}

void TSettingsGrid::FitColumns()
{
    // Cleared first, so a queued fit that is still pending finds nothing to do after this direct
    // call.
    fitPending_ = false;
    const int columns = model_->columnCount();
    std::vector<int> widths(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        const int content = ContentWidth(column);
        // Columns marked widens take their content width even below 60; all others get at least
        // MinColumnWidth.
        widths[static_cast<std::size_t>(column)] =
            model_->Column(column).widens ? content : std::max(content, MinColumnWidth);
    }
    // The columns wider than a third of the grid give up width, the widest first, until all fit.
    const int room = viewport()->width();
    // share is the lowest the cap may go, never under 60 even in a narrow grid.
    const int share = std::max(room / 3, MinColumnWidth);
    const auto total = [&widths](int cap) {
        int sum = 0;
        for (const int width : widths) {
            sum += std::min(width, cap);
        }
        return sum;
    };
    const int widest = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
    int cap = widest;
    // No capping is done while the viewport has no width yet, when no column is wider than share,
    // or when all columns fit uncapped.
    if (room > 0 && widest > share && total(widest) > room) {
        int low = share;  // the cap may go no lower
        int high = widest; // too wide
        // Finds the largest cap whose total fits. With room 900 and widths 100, 500 and 700, share
        // is 300; total(400) is exactly 900 and total(401) is 902, so the cap ends at 400 and the
        // widths become 100, 400 and 400.
        while (high - low > 1) {
            const int middle = low + (high - low) / 2;
            (total(middle) > room ? high : low) = middle;
        }
        // If even a cap of share overflows, the cap stays at share and the horizontal scroll bar
        // takes the excess.
        cap = low;
    }
    for (int column = 0; column < columns; ++column) {
        setColumnWidth(column, std::min(widths[static_cast<std::size_t>(column)], cap));
    }
    // The overlay copies the main view's column 0 width, so its edge meets the second column.
    frozen_->setColumnWidth(0, columnWidth(0));
    PlaceFrozenColumn();
}

int TSettingsGrid::ContentWidth(int column) const
{
    return std::max(sizeHintForColumn(column), horizontalHeader()->sectionSizeHint(column));
}

void TSettingsGrid::FitColumnsLater()
{
    if (!fitPending_) {
        fitPending_ = true;
        // Queued on this object, the call runs only after the events now being handled, and Qt
        // drops it if the grid is deleted first.
        QMetaObject::invokeMethod(this, [this] {
            if (fitPending_) {
                FitColumns();
            }
        }, Qt::QueuedConnection);
    }
}

void TSettingsGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    PlaceFrozenColumn();
    // A height change only moves the overlay, since only a new width changes room in FitColumns.
    if (event->size().width() != event->oldSize().width()) {
        FitColumnsLater();
    }
}

QModelIndex TSettingsGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    // Keeps the cell the cursor moves to from hiding under the frozen column.
    if (cursorAction == MoveLeft && current.column() > 0 &&
        visualRect(current).topLeft().x() < frozen_->columnWidth(0)) {
        // Example: a cell at x 40 under a frozen column 120 wide gives offset -80, scrolling left
        // by 80 pixels so the cell starts at 120.
        const int offset = visualRect(current).topLeft().x() - frozen_->columnWidth(0);
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + offset);
    }
    return current;
}

void TSettingsGrid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // Column 0 is always in view through the overlay, so an index there causes no scrolling either
    // way, instead of pulling the main view back to its left edge.
    if (index.column() > 0) {
        QTableView::scrollTo(index, hint);
    }
}

void TSettingsGrid::PlaceFrozenColumn()
{
    // The overlay sits inside the frame and also covers the header row, so its own header hides
    // the main view's first header section.
    frozen_->setGeometry(frameWidth(), frameWidth(), columnWidth(0),
                         viewport()->height() + horizontalHeader()->height());
}
