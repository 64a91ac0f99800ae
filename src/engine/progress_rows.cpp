/*
 * Holds the progress list's rows as a Qt table model. The setters change a cell only when the
 * value differs and record the span of changed rows. A single queued PublishChanges then turns
 * that span into one dataChanged. ResetRows rebuilds every row and clears the span, so a report
 * still queued from before the reset does nothing.
 */
#include "engine/progress_rows.h"

#include <algorithm>
#include <utility>

namespace {

// One caption per TProgressColumn in the enum's order, read by headerData.
const std::array<const char*, pcResult + 1> ColumnCaptions = {"Name", "Clients", "Total", "Last Line",
                                                              "Result"};

} // namespace

TProgressRows::TProgressRows(std::array<QIcon, 2> pictures, QObject* parent)
    : QAbstractTableModel(parent), pictures_(std::move(pictures))
{
}

void TProgressRows::ResetRows(const QStringList& captions)
{
    beginResetModel();
    // The rows are rebuilt inside a model reset, so the view rereads everything and needs no
    // dataChanged for them.
    rows_.assign(static_cast<std::size_t>(captions.size()), TRow{});
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i].Texts = {captions[static_cast<qsizetype>(i)], QStringLiteral("0"), QStringLiteral("0"),
                          QString(), QString()};
    }
    firstChanged_ = -1;
    lastChanged_ = -1;
    endResetModel();
}

void TProgressRows::SetImage(int row, int image)
{
    if (HasRow(row) && rows_[static_cast<std::size_t>(row)].Image != image) {
        rows_[static_cast<std::size_t>(row)].Image = image;
        MarkChanged(row);
    }
}

void TProgressRows::SetText(int row, TProgressColumn column, const QString& text)
{
    if (!HasRow(row)) {
        return;
    }
    QString& cell = rows_[static_cast<std::size_t>(row)].Texts[static_cast<std::size_t>(column)];
    if (cell != text) {
        cell = text;
        MarkChanged(row);
    }
}

int TProgressRows::Image(int row) const
{
    // A row that does not exist reads as idle.
    return HasRow(row) ? rows_[static_cast<std::size_t>(row)].Image : ImageIdle;
}

QString TProgressRows::Text(int row, TProgressColumn column) const
{
    return HasRow(row) ? rows_[static_cast<std::size_t>(row)].Texts[static_cast<std::size_t>(column)]
                       : QString();
}

// The first change after the view last heard of one asks for a report at the next pass of the event loop;
// whatever else changes before then, in the same timer tick for one, goes into the same report.
void TProgressRows::MarkChanged(int row)
{
    if (firstChanged_ < 0) {
        firstChanged_ = row;
        lastChanged_ = row;
        QMetaObject::invokeMethod(this, &TProgressRows::PublishChanges, Qt::QueuedConnection);
        return;
    }
    // The report covers one span: changes to rows 3, 7 and 1 before the queued call report rows 1
    // to 7, the unchanged rows 2 to 6 included.
    firstChanged_ = std::min(firstChanged_, row);
    lastChanged_ = std::max(lastChanged_, row);
}

void TProgressRows::PublishChanges()
{
    if (firstChanged_ < 0) {
        return; // the rows were reset since
    }
    const QModelIndex topLeft = index(firstChanged_, 0);
    // The report takes every column of the span, since pictures and texts are reported together.
    const QModelIndex bottomRight = index(lastChanged_, ColumnCount - 1);
    // The span is cleared before emitting, so a change made while the view handles dataChanged
    // starts a new report.
    firstChanged_ = -1;
    lastChanged_ = -1;
    emit dataChanged(topLeft, bottomRight, {Qt::DisplayRole, Qt::DecorationRole});
}

int TProgressRows::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TProgressRows::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TProgressRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !HasRow(index.row())) {
        return {};
    }
    const TRow& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        return row.Texts[static_cast<std::size_t>(index.column())];
    }
    if (role == Qt::DecorationRole && index.column() == pcName) {
        // Only the Name column shows a picture; the row's Image, ImageActive or ImageIdle, picks
        // one of the two.
        return pictures_[static_cast<std::size_t>(row.Image)];
    }
    return {};
}

QVariant TProgressRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount) {
        return QString::fromLatin1(ColumnCaptions[static_cast<std::size_t>(section)]);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}
