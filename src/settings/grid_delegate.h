#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <vector>

// The cell editors of one view of a settings grid, chosen by the column: drop-down list, number, text with
// a button, or plain text. Check-box cells need no editor: the view toggles them through the model. Every
// view has a delegate of its own, so that the editors a delegate reports on belong to the view that hears.
class TGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    // Commits every open editor whose text differs from its cell's, through the cell check, and closes
    // every open editor. False when a check refused a text.
    bool CommitEditors();
    // The number of editors open now.
    int OpenEditors() const;

signals:
    // The button of a text cell was clicked; its editor has been committed and closed first.
    void cellButtonClicked(int column, int row);
    // The user changed the text of an open editor, which is not committed yet.
    void cellEdited();

private:
    struct TOpenEditor
    {
        QPointer<QWidget> editor;
        QPersistentModelIndex cell;
    };

    // Commits the editor when its text differs from its cell's and closes it. False when refused.
    bool CommitAndClose(QWidget* editor, const QPersistentModelIndex& cell);
    QString EditorText(QWidget* editor, const QModelIndex& index) const;

    mutable std::vector<TOpenEditor> editors_;
};
