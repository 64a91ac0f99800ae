#pragma once

#include <QTableView>

class TGridDelegate;
class TGridModel;

// One settings grid: a table over its model with the grid's editors, whose first column stays in place
// when the grid scrolls sideways (a second view over the same model shows it above the first). Each of
// the two views has its own editing delegate.
class TSettingsGrid : public QTableView
{
    Q_OBJECT

public:
    TSettingsGrid(TGridModel* model, QWidget* parent = nullptr);

    TGridModel* Model() const { return model_; }
    // The delegate of the grid's cells; the fixed first column's delegate passes its button clicks on
    // through it.
    TGridDelegate* Delegate() const { return delegate_; }
    // The view that shows the fixed first column.
    QTableView* FrozenColumn() const { return frozen_; }

    // The selected row, or -1 for none; selecting -1 clears the selection.
    int SelectedRow() const;
    void SelectRow(int row);
    // Commits every open cell editor of both views through the cell check (an editor whose text is its
    // cell's own commits nothing) and closes it. False when a check refused a text.
    bool CommitEdits();
    // Sizes every column to its content within the width of the grid: when the columns do not fit, the
    // widest ones give up width, down to a third of the grid's width, so that the columns after a long
    // text stay in sight where they can. Runs again after every change of the cells and of the width.
    void FitColumns();
    // The width that shows a column's header and every cell whole.
    int ContentWidth(int column) const;

signals:
    // The user changed the text of an open cell editor of either view.
    void cellEdited();

protected:
    void resizeEvent(QResizeEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

private:
    void PlaceFrozenColumn();
    void FitColumnsLater();

    TGridModel* model_;
    QTableView* frozen_;
    TGridDelegate* delegate_;
    TGridDelegate* frozenDelegate_;
    bool fitPending_ = false;
};
