#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <climits>
#include <functional>
#include <string>
#include <vector>

// How a cell of a column is edited.
enum class TCellEditor
{
    Text,
    List,       // a drop-down list of the column's choices
    Check,      // a check box; the cell holds "True" or "False"
    Number,     // a spin box within the column's bounds
    TextButton, // text with a button in the cell
    None,       // not editable
};

struct TGridColumn
{
    const char* name = "";
    const char* header = "";
    TCellEditor editor = TCellEditor::Text;
    QStringList choices = {};
    int minimum = 0;
    int maximum = INT_MAX;
    bool widens = false; // the column grows with its content
};

// Called with a new value before it is stored; clearing accept refuses it and the cell keeps its old value.
// The handler may change other cells of the grid, never the edited one.
using TEditAccept = std::function<void(int column, int row, const std::string& value, bool& accept)>;

// The rows of one settings grid as plain 8-bit texts, one per cell.
class TGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TGridModel(std::vector<TGridColumn> columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const TGridColumn& Column(int column) const { return columns_[static_cast<std::size_t>(column)]; }
    void SetChoices(int column, const QStringList& choices);

    // Cells set by the program pass no check.
    const std::string& Cell(int column, int row) const;
    void SetCell(int column, int row, const std::string& text);
    // Appends a row; missing cells are empty. Returns its position.
    int AddRow(std::vector<std::string> cells = {});
    void DeleteRow(int row);
    void MoveRow(int from, int to);
    const std::vector<std::string>& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }

    TEditAccept EditAccept;

private:
    std::vector<TGridColumn> columns_;
    std::vector<std::vector<std::string>> rows_;
};
