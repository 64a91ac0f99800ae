#pragma once

#include <QStyledItemDelegate>

// The cell editors of the settings grids, chosen by the column: drop-down list, number, text with a
// button, or plain text. Check-box cells need no editor: the view toggles them through the model.
class TGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

signals:
    // The button of a text cell was clicked; its editor has been committed and closed first.
    void cellButtonClicked(int column, int row);
};
