/*
 * Supplies the cell editors of a settings grid view, choosing each one by the editor kind of the
 * index's column in its TGridModel. createEditor builds the widget, wires its user edits to
 * cellEdited and records it with a persistent index in editors_. destroyEditor removes that record
 * again. setEditorData and setModelData move text between cell and editor for each kind.
 * CommitAndClose and CommitEditors commit only texts that differ from the cell once passed through
 * the 8-bit form, and report whether the model kept them.
 */
#include "settings/grid_delegate.h"

#include "helpers/general.h"
#include "platform/code_page.h"
#include "settings/grid_model.h"
#include "settings/spin_edit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMetaProperty>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>

namespace {

// The cast is static, so every index passed to the delegate must come from a TGridModel.
const TGridColumn& ColumnOf(const QModelIndex& index)
{
    return static_cast<const TGridModel*>(index.model())->Column(index.column());
}

// A line edit with a small button at its right end. The edit itself is the editor, so that the view sees
// its focus leave; the button takes no focus.
class TButtonEdit : public QLineEdit
{
public:
    explicit TButtonEdit(QWidget* parent) : QLineEdit(parent), button(new QToolButton(this))
    {
        button->setText(QStringLiteral("..."));
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::ArrowCursor);
        button->setObjectName(QStringLiteral("CellButton"));
        // A right text margin as wide as the button keeps typed text from running under it.
        setTextMargins(0, 0, button->sizeHint().width(), 0);
    }

    QToolButton* button;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLineEdit::resizeEvent(event);
        const int width = button->sizeHint().width();
        // The button is placed again on each resize, so it keeps the full height at the right edge
        // of whatever size the view gives the cell.
        button->setGeometry(event->size().width() - width, 0, width, event->size().height());
    }
};

} // namespace

QWidget* TGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    // Qt hands out editors from a const member; the signals they raise are the delegate's own.
    auto* self = const_cast<TGridDelegate*>(this);
    const TGridColumn& column = ColumnOf(index);
    QWidget* editor = nullptr;
    switch (column.editor) {
    case TCellEditor::List: {
        auto* combo = new QComboBox(parent);
        combo->addItems(column.choices);
        // activated fires only on a user's choice, so picking an item commits and closes at once
        // instead of waiting for focus to leave. commitData runs setModelData before closeEditor
        // removes the combo.
        connect(combo, &QComboBox::activated, self, [self, combo] {
            emit self->cellEdited();
            emit self->commitData(combo);
            emit self->closeEditor(combo);
        });
        editor = combo;
        break;
    }
    case TCellEditor::Number: {
        auto* spin = new TSpinEdit(parent);
        spin->setRange(column.minimum, column.maximum);
        spin->setFrame(false);
        connect(spin, &TSpinEdit::textEdited, self, &TGridDelegate::cellEdited);
        editor = spin;
        break;
    }
    case TCellEditor::TextButton: {
        auto* buttonEdit = new TButtonEdit(parent);
        buttonEdit->setFrame(false);
        // The persistent index follows the cell if rows move while the editor is open, and turns
        // invalid if the row goes.
        const QPersistentModelIndex cell(index);
        connect(buttonEdit->button, &QToolButton::clicked, self, [self, buttonEdit, cell] {
            // The commit comes first, so handlers of cellButtonClicked see the stored text and no
            // open editor. The cell is checked again because it may be gone after the commit, and
            // then no signal is raised.
            self->CommitAndClose(buttonEdit, cell);
            if (cell.isValid()) {
                emit self->cellButtonClicked(cell.column(), cell.row());
            }
        });
        editor = buttonEdit;
        break;
    }
    default:
        editor = QStyledItemDelegate::createEditor(parent, option, index);
        break;
    }
    // This catches TButtonEdit and any line edit the default branch made; the number editor
    // reports through its own connection above.
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        connect(edit, &QLineEdit::textEdited, self, &TGridDelegate::cellEdited);
    }
    if (editor != nullptr) {
        // The QPointer in the entry turns null when the widget is deleted, which OpenEditors and
        // CommitEditors rely on to skip dead entries.
        editors_.push_back({editor, QPersistentModelIndex(index)});
    }
    return editor;
}

void TGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QString text = index.data(Qt::EditRole).toString();
    switch (ColumnOf(index).editor) {
    case TCellEditor::List: {
        auto* combo = static_cast<QComboBox*>(editor);
        // MatchFixedString compares without case. A stored text that is not among the choices
        // gives -1, so the combo shows no current item.
        combo->setCurrentIndex(combo->findText(text, Qt::MatchFixedString));
        return;
    }
    case TCellEditor::Number:
        // setValue clamps the parsed number into the column's minimum and maximum, which
        // createEditor set.
        static_cast<QSpinBox*>(editor)->setValue(TextToInt(QStringToAnsi(text)));
        return;
    case TCellEditor::TextButton:
        static_cast<QLineEdit*>(editor)->setText(text);
        return;
    default:
        QStyledItemDelegate::setEditorData(editor, index);
    }
}

void TGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    switch (ColumnOf(index).editor) {
    case TCellEditor::List: {
        const auto* combo = static_cast<QComboBox*>(editor);
        // With no current item, for example a stored text outside the choices that the user never
        // replaced, the cell keeps its value.
        if (combo->currentIndex() >= 0) {
            model->setData(index, combo->currentText(), Qt::EditRole);
        }
        return;
    }
    case TCellEditor::Number: {
        auto* spin = static_cast<QSpinBox*>(editor);
        // interpretText takes in text that was typed but not yet applied, so value() reflects what
        // the user sees.
        spin->interpretText();
        model->setData(index, QString::number(spin->value()), Qt::EditRole);
        return;
    }
    case TCellEditor::TextButton:
        model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
        return;
    default:
        QStyledItemDelegate::setModelData(editor, model, index);
    }
}

void TGridDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // Entries whose widget is already gone are swept here too, so the list does not keep dead
    // records.
    editors_.erase(std::remove_if(editors_.begin(), editors_.end(),
                                  [editor](const TOpenEditor& open) {
                                      return open.editor == nullptr || open.editor == editor;
                                  }),
                   editors_.end());
    QStyledItemDelegate::destroyEditor(editor, index);
}

QString TGridDelegate::EditorText(QWidget* editor, const QModelIndex& index) const
{
    switch (ColumnOf(index).editor) {
    case TCellEditor::List: {
        const auto* combo = static_cast<QComboBox*>(editor);
        // The same rule as in setModelData: with no current item the cell's own text comes back,
        // so CommitAndClose finds no difference and commits nothing.
        return combo->currentIndex() >= 0 ? combo->currentText() : index.data(Qt::EditRole).toString();
    }
    case TCellEditor::Number: {
        auto* spin = static_cast<QSpinBox*>(editor);
        spin->interpretText();
        return QString::number(spin->value());
    }
    default:
        if (const auto* edit = qobject_cast<QLineEdit*>(editor)) {
            return edit->text();
        }
        // Other editors are read through their user property, the one Qt's default delegate reads
        // and writes.
        return editor->property(editor->metaObject()->userProperty().name()).toString();
    }
}

bool TGridDelegate::CommitAndClose(QWidget* editor, const QPersistentModelIndex& cell)
{
    bool accepted = true;
    if (cell.isValid()) {
        // The cell keeps 8-bit text: the stored form of the editor's text is what a stored value reads as.
        const QString text = AnsiToQString(QStringToAnsi(EditorText(editor, cell)));
        // Equal texts skip commitData, so an unchanged editor never goes through the model's
        // accept check.
        if (text != cell.data(Qt::EditRole).toString()) {
            emit commitData(editor);
            // A refused setData leaves the old value, so the comparison fails. The cell is tested
            // again because the commit may have removed its row.
            accepted = cell.isValid() && text == cell.data(Qt::EditRole).toString();
        }
    }
    // The editor closes even when its text was refused, and that text is dropped with it.
    emit closeEditor(editor);
    return accepted;
}

bool TGridDelegate::CommitEditors()
{
    bool accepted = true;
    // Closing an editor takes it off the list; a copy keeps the walk whole.
    const std::vector<TOpenEditor> open = editors_;
    for (const TOpenEditor& entry : open) {
        if (entry.editor != nullptr) {
            // CommitAndClose is called before the && so one refusal does not keep later editors
            // from being committed.
            accepted = CommitAndClose(entry.editor, entry.cell) && accepted;
        }
    }
    return accepted;
}

int TGridDelegate::OpenEditors() const
{
    // Only live entries count; a dead one stays in the list until the next destroyEditor.
    return static_cast<int>(std::count_if(editors_.begin(), editors_.end(),
                                          [](const TOpenEditor& open) { return open.editor != nullptr; }));
}
