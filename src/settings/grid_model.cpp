/*
 * Holds a settings grid as rows of 8-bit strings, one per column, and shows them to Qt views as a
 * flat table. The column descriptions decide roles and flags. Check columns are shown through
 * CheckStateRole, None columns are read-only, and the rest are editable, with display and edit
 * text converted from 8-bit. setData converts a view's value to 8-bit, passes it to the EditAccept
 * hook and stores it through SetCell, which emits dataChanged. Row changes are wrapped in Qt's
 * begin and end calls so that views stay in step.
 */
#include "settings/grid_model.h"

#include "platform/code_page.h"

TGridModel::TGridModel(std::vector<TGridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns))
{
}

int TGridModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    const std::string& text = Cell(index.column(), index.row());
    if (Column(index.column()).editor == TCellEditor::Check) {
        if (role == Qt::CheckStateRole) {
            // Only the exact text "True" is checked. Any other text, the empty one included, shows
            // unchecked.
            return text == "True" ? Qt::Checked : Qt::Unchecked;
        }
        // Check cells show no display text, only the box; EditRole still gives the stored text.
        return role == Qt::EditRole ? QVariant(AnsiToQString(text)) : QVariant();
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        return AnsiToQString(text);
    }
    return {};
}

bool TGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid()) {
        return false;
    }
    std::string text;
    if (role == Qt::CheckStateRole) {
        text = value.value<Qt::CheckState>() == Qt::Checked ? "True" : "False";
    } else if (role == Qt::EditRole) {
        text = QStringToAnsi(value.toString());
    } else {
        return false;
    }
    bool accept = true;
    if (EditAccept) {
        // accept starts true, so a hook that leaves it untouched accepts. The hook sees the cell
        // and the already converted 8-bit text.
        EditAccept(index.column(), index.row(), text, accept);
    }
    if (!accept) {
        return false;
    }
    // SetCell emits dataChanged, so the delegate's comparison after commitData reads the new text.
    SetCell(index.column(), index.row(), text);
    return true;
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    switch (Column(index.column()).editor) {
    case TCellEditor::None:
        return base;
    case TCellEditor::Check:
        return base | Qt::ItemIsUserCheckable;
    default:
        return base | Qt::ItemIsEditable;
    }
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < columnCount()) {
        // header is read as Latin-1.
        return QString::fromLatin1(Column(section).header);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TGridModel::SetChoices(int column, const QStringList& choices)
{
    columns_[static_cast<std::size_t>(column)].choices = choices;
}

const std::string& TGridModel::Cell(int column, int row) const
{
    return rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
}

void TGridModel::SetCell(int column, int row, const std::string& text)
{
    rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column)) = text;
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed);
}

int TGridModel::AddRow(std::vector<std::string> cells)
{
    // The row is padded with empty strings or cut to the column count: two cells in a four-column
    // grid get two empty ones, and six lose the last two.
    cells.resize(columns_.size());
    const int row = rowCount();
    beginInsertRows({}, row, row);
    rows_.push_back(std::move(cells));
    endInsertRows();
    return row;
}

void TGridModel::DeleteRow(int row)
{
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void TGridModel::MoveRow(int from, int to)
{
    // Qt names the destination as the row before which the moved row lands, counted before the move.
    const int destination = to > from ? to + 1 : to;
    beginMoveRows({}, from, from, {}, destination);
    auto moved = std::move(rows_[static_cast<std::size_t>(from)]);
    rows_.erase(rows_.begin() + from);
    // Erasing shifts the later rows down by one, so inserting at to puts the row exactly at to.
    // For from 1 and to 3, Qt gets 4; after the erase the old row 3 sits at 2, and the moved row
    // lands at 3, after it.
    rows_.insert(rows_.begin() + to, std::move(moved));
    endMoveRows();
}
