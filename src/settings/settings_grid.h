#pragma once

#include <QTableView>

class TGridDelegate;
class TGridModel;

// One settings grid: a table over its model with the grid's editors, whose first column stays in place
// when the grid scrolls sideways (a second view over the same model shows it above the first).
class TSettingsGrid : public QTableView
{
    Q_OBJECT

public:
    TSettingsGrid(TGridModel* model, QWidget* parent = nullptr);

    TGridModel* Model() const { return model_; }
    TGridDelegate* Delegate() const { return delegate_; }

    // The selected row, or -1 for none; selecting -1 clears the selection.
    int SelectedRow() const;
    void SelectRow(int row);
    // Sizes the columns that grow with their content.
    void FitColumns();

protected:
    void resizeEvent(QResizeEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

private:
    void PlaceFrozenColumn();

    TGridModel* model_;
    TGridDelegate* delegate_;
    QTableView* frozen_;
};
