#include "settings/grid_delegate.h"

#include "helpers/general.h"
#include "platform/code_page.h"
#include "settings/grid_model.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

namespace {

const TGridColumn& ColumnOf(const QModelIndex& index)
{
    return static_cast<const TGridModel*>(index.model())->Column(index.column());
}

// A line edit with a small button at its right end.
class TButtonEdit : public QWidget
{
public:
    explicit TButtonEdit(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(edit, 1);
        button->setText(QStringLiteral("..."));
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
        setFocusProxy(edit);
    }

    QLineEdit* edit = new QLineEdit(this);
    QToolButton* button = new QToolButton(this);
};

} // namespace

QWidget* TGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    // Qt hands out editors from a const member; the signals they raise are the delegate's own.
    auto* self = const_cast<TGridDelegate*>(this);
    const TGridColumn& column = ColumnOf(index);
    switch (column.editor) {
    case TCellEditor::List: {
        auto* combo = new QComboBox(parent);
        combo->addItems(column.choices);
        connect(combo, &QComboBox::activated, self, [self, combo] {
            emit self->commitData(combo);
            emit self->closeEditor(combo);
        });
        return combo;
    }
    case TCellEditor::Number: {
        auto* spin = new QSpinBox(parent);
        spin->setRange(column.minimum, column.maximum);
        spin->setFrame(false);
        return spin;
    }
    case TCellEditor::TextButton: {
        auto* buttonEdit = new TButtonEdit(parent);
        const QPersistentModelIndex cell(index);
        connect(buttonEdit->button, &QToolButton::clicked, self, [self, buttonEdit, cell] {
            emit self->commitData(buttonEdit);
            emit self->closeEditor(buttonEdit);
            if (cell.isValid()) {
                emit self->cellButtonClicked(cell.column(), cell.row());
            }
        });
        return buttonEdit;
    }
    default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

void TGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QString text = index.data(Qt::EditRole).toString();
    switch (ColumnOf(index).editor) {
    case TCellEditor::List: {
        auto* combo = static_cast<QComboBox*>(editor);
        combo->setCurrentIndex(combo->findText(text, Qt::MatchFixedString));
        return;
    }
    case TCellEditor::Number:
        static_cast<QSpinBox*>(editor)->setValue(TextToInt(QStringToAnsi(text)));
        return;
    case TCellEditor::TextButton:
        static_cast<TButtonEdit*>(editor)->edit->setText(text);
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
        if (combo->currentIndex() >= 0) {
            model->setData(index, combo->currentText(), Qt::EditRole);
        }
        return;
    }
    case TCellEditor::Number: {
        auto* spin = static_cast<QSpinBox*>(editor);
        spin->interpretText();
        model->setData(index, QString::number(spin->value()), Qt::EditRole);
        return;
    }
    case TCellEditor::TextButton:
        model->setData(index, static_cast<TButtonEdit*>(editor)->edit->text(), Qt::EditRole);
        return;
    default:
        QStyledItemDelegate::setModelData(editor, model, index);
    }
}
