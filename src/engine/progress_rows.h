#pragma once

#include "engine/progress_list.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

// The progress list's rows, one per channel, as the list shows them. A cell is changed only when its text
// or picture differs, and the view hears of the changes once per pass of the event loop, over the rows
// that changed, so that a timer tick costs the same for each row however many rows there are.
class TProgressRows : public QAbstractTableModel
{
    Q_OBJECT

public:
    // pictures: the active and the idle picture, by ImageActive and ImageIdle.
    TProgressRows(std::array<QIcon, 2> pictures, QObject* parent);

    // One idle row per caption, with the Clients and Total "0" and empty Last Line and Result.
    void ResetRows(const QStringList& captions);
    // A row that does not exist is left alone.
    void SetImage(int row, int image);
    void SetText(int row, TProgressColumn column, const QString& text);

    int Image(int row) const;
    QString Text(int row, TProgressColumn column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    static constexpr int ColumnCount = pcResult + 1;

    struct TRow
    {
        int Image = ImageIdle;
        std::array<QString, ColumnCount> Texts;
    };

    bool HasRow(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }
    void MarkChanged(int row);
    void PublishChanges();

    const std::array<QIcon, 2> pictures_;
    std::vector<TRow> rows_;
    int firstChanged_ = -1; // the changed rows the view has not heard of yet, -1 for none
    int lastChanged_ = -1;
};
