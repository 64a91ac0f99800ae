#include "engine/progress_list.h"
#include "streams_fixture.h"
#include "streams_peers.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QImage>
#include <QPushButton>
#include <QTcpServer>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace {

const std::vector<std::vector<std::string>> DataTypes = {{"Line", "Simple Text", "\\? L\\#0", "False"},
                                                         {"Pages", "HTTP GET URL", "/a", "False"}};

// What one row of the list shows, read through the view's model.
struct TShownRow
{
    QString Name;
    int Picture = -1; // ImageActive, ImageIdle, or -1 for neither
    QString Clients;
    QString Total;
    QString LastLine;

    bool operator==(const TShownRow&) const = default;
};

// The columns whose text or picture differ between two showings of a row.
std::vector<TProgressColumn> ChangedColumns(const TShownRow& before, const TShownRow& now)
{
    std::vector<TProgressColumn> changed;
    if (before.Name != now.Name || before.Picture != now.Picture) {
        changed.push_back(pcName);
    }
    if (before.Clients != now.Clients) {
        changed.push_back(pcClients);
    }
    if (before.Total != now.Total) {
        changed.push_back(pcTotal);
    }
    if (before.LastLine != now.LastLine) {
        changed.push_back(pcLastLine);
    }
    return changed;
}

// How a cell of the list is drawn: the colour most of it has, and how far the lightness of its most
// different pixel lies from that colour's, which is the ink of its text (none in an empty cell).
struct TCellDrawing
{
    QColor Background;
    int Ink = 0;
};

// The largest difference of the two colours' red, green and blue.
int ColourDistance(const QColor& a, const QColor& b)
{
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

TCellDrawing Drawn(const QImage& image, const QRect& cell)
{
    // Inside the cell's grid line and the focus frame of the current row.
    const QRect inside = cell.adjusted(3, 3, -3, -3) & image.rect();
    std::map<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    if (counts.empty()) {
        return {};
    }
    const QRgb background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                return a.second < b.second;
                            })->first;
    int ink = 0;
    for (const auto& colourCount : counts) {
        ink = std::max(ink, std::abs(qGray(colourCount.first) - qGray(background)));
    }
    return {QColor(background), ink};
}

class ProgressListTest : public StreamsTest
{
protected:
    void SetUp() override
    {
        StreamsTest::SetUp();
        // A port that refuses connections: a client to it never becomes OK.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        refusedPort = std::to_string(closed.serverPort());
    }

    TNetworkRow UdpRow(const std::string& name, int oftenBy) const
    {
        TNetworkRow row(name, "UDP Client", "Line");
        row.RemotePort = receiver.Port();
        row.OftenBy = std::to_string(oftenBy);
        return row;
    }

    TNetworkRow RefusedRow(const std::string& name, const std::string& dataType = "Line") const
    {
        TNetworkRow row(name, "TCP Client", dataType);
        row.RemotePort = refusedPort;
        return row;
    }

    void StartWith(const std::vector<TNetworkRow>& rows)
    {
        WriteSettings("NetworkAttempts_Value=0\r\n", DataTypes, rows);
        if (!form) {
            Open();
            QObject::connect(form->ListProgress->model(), &QAbstractItemModel::dataChanged,
                             [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                                 ++changesThisTick;
                                 for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                                     for (int column = topLeft.column(); column <= bottomRight.column();
                                          ++column) {
                                         notifiedCells.insert({row, column});
                                     }
                                 }
                             });
            // Runs after each tick, before the view hears of the tick's changes.
            QObject::connect(form->MainTimer, &QTimer::timeout, [this] {
                if (countingChanges) {
                    mostChangesInATick = std::max(mostChangesInATick, changesThisTick);
                }
                changesThisTick = 0;
            });
        } else {
            form->LoadSettings();
            form->LoadChannels();
        }
        form->doStart->click();
        ASSERT_TRUE(form->StreamsRunning);
    }

    TShownRow Shown(int row) const
    {
        const QAbstractItemModel* model = form->ListProgress->model();
        const auto text = [&](TProgressColumn column) { return model->index(row, column).data().toString(); };
        const qint64 icon = model->index(row, pcName).data(Qt::DecorationRole).value<QIcon>().cacheKey();
        const int picture = icon == form->ImageListView[ImageActive].cacheKey() ? ImageActive
                            : icon == form->ImageListView[ImageIdle].cacheKey() ? ImageIdle
                                                                                : -1;
        return {text(pcName), picture, text(pcClients), text(pcTotal), text(pcLastLine)};
    }

    std::vector<TShownRow> ShownRows() const
    {
        std::vector<TShownRow> rows;
        for (int row = 0; row < form->ListProgress->model()->rowCount(); ++row) {
            rows.push_back(Shown(row));
        }
        return rows;
    }

    // The view redraws only the cells it hears of; one it does not hear of keeps its old text on screen.
    void ExpectViewTold(int row, const TShownRow& before, const TShownRow& now) const
    {
        for (const TProgressColumn column : ChangedColumns(before, now)) {
            EXPECT_TRUE(notifiedCells.count({row, column})) << "the view was not told of column " << column;
        }
    }

    // Lets seconds pass and checks after each that every row shows its channel as of that tick, and that
    // the view was told of every cell that changed.
    void ExpectEachTickShown(int seconds)
    {
        RunTicks(1);
        QCoreApplication::processEvents(); // the view hears of a tick's changes once the tick is over
        ASSERT_EQ(form->ListProgress->model()->rowCount(), form->Tables.TotChannels);
        std::vector<TShownRow> shown = ShownRows();
        notifiedCells.clear();
        countingChanges = true;
        for (int second = 0; second < seconds; ++second) {
            Advance(1000);
            QCoreApplication::processEvents();
            for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
                SCOPED_TRACE("second " + std::to_string(second) + ", row " + std::to_string(row));
                const TShownRow now = Shown(row);
                EXPECT_EQ(now, Expected(row + 1));
                ExpectViewTold(row, shown[static_cast<std::size_t>(row)], now);
                shown[static_cast<std::size_t>(row)] = now;
            }
            notifiedCells.clear();
        }
        countingChanges = false;
    }

    // Stops the streams: every row keeps its Total and Last Line and shows its channel stopped, with the
    // idle picture and no clients.
    void StopAndExpectRowsStopped()
    {
        QCoreApplication::processEvents();
        const std::vector<TShownRow> running = ShownRows();
        notifiedCells.clear();
        form->doStop->click();
        QCoreApplication::processEvents();
        for (int row = 0; row < static_cast<int>(running.size()); ++row) {
            SCOPED_TRACE("stopped row " + std::to_string(row));
            TShownRow stopped = running[static_cast<std::size_t>(row)];
            stopped.Picture = ImageIdle;
            stopped.Clients = "0";
            EXPECT_EQ(Shown(row), stopped);
            ExpectViewTold(row, running[static_cast<std::size_t>(row)], stopped);
        }
    }

    // A UDP channel's client is OK from the start, its serial numbers count its lines; a refused TCP
    // client never is and sends nothing, and shows the idle picture unless its channel sends HTTP requests.
    TShownRow Expected(std::int32_t channel) const
    {
        const TChannelInfo& chan = form->Tables.ChannelInfos[static_cast<std::size_t>(channel)];
        const QString name = QString::fromStdString(chan.ChanName);
        if (chan.ChanType != ctUdpClient) {
            return {name, chan.HttpMode ? ImageActive : ImageIdle, "0", "0", ""};
        }
        EXPECT_GT(chan.TotLines, 0);
        const QString total = QString::number(chan.TotLines);
        return {name, ImageActive, "1", total, QString::fromStdString(chan.ChanId) + " L" + total};
    }

    TUdpReceiver receiver;
    std::string refusedPort;
    std::set<std::pair<int, int>> notifiedCells; // row, column
    bool countingChanges = false;
    int changesThisTick = 0;
    int mostChangesInATick = 0;
};

TEST_F(ProgressListTest, EveryRowShowsEachTicksValuesAndItsStopAlsoAfterAReload)
{
    StartWith({UdpRow("One", 1), RefusedRow("Refused"), RefusedRow("Web", "Pages"), UdpRow("Four", 3)});
    ExpectEachTickShown(3);
    StopAndExpectRowsStopped();

    // A reload that adds channels: the list has a row for each, and each shows its own values.
    StartWith(
        {UdpRow("One", 2), UdpRow("Two", 1), RefusedRow("Refused"), UdpRow("Four", 4), UdpRow("Five", 1)});
    EXPECT_EQ(Shown(4).Name, "Five");
    ExpectEachTickShown(3);
    StopAndExpectRowsStopped();

    // And one that removes them.
    StartWith({UdpRow("Last", 2)});
    ExpectEachTickShown(2);
    EXPECT_EQ(Shown(0).Name, "Last");
    StopAndExpectRowsStopped();

    EXPECT_EQ(mostChangesInATick, 1) << "the view hears of a tick's changes at once";
}

TEST_F(ProgressListTest, ASelectedRowShowsItsTextsInTheHighlightColoursAsTheyChange)
{
    StartWith({UdpRow("First channel", 1), UdpRow("Second channel", 1)});
    QTreeView* view = form->ListProgress;
    view->setCurrentIndex(view->model()->index(1, pcName)); // as a click on the row does
    ASSERT_TRUE(view->selectionModel()->isRowSelected(1, {}));
    const QPalette& palette = view->palette();
    const int textContrast = std::abs(qGray(palette.color(QPalette::HighlightedText).rgb()) -
                                      qGray(palette.color(QPalette::Highlight).rgb()));

    QImage previous;
    for (int second = 0; second < 2; ++second) {
        Advance(1000);
        QCoreApplication::processEvents();
        const QImage image = view->viewport()->grab().toImage();
        for (const TProgressColumn column : {pcName, pcClients, pcTotal, pcLastLine}) {
            SCOPED_TRACE("second " + std::to_string(second) + ", column " + std::to_string(column));
            QRect cell = view->visualRect(view->model()->index(1, column));
            if (column == pcName) {
                cell.setLeft(cell.left() + 2 * cell.height()); // past the picture, into the long name
            }
            const TCellDrawing drawn = Drawn(image, cell);
            // The style may shade the current cell a little.
            EXPECT_LE(ColourDistance(drawn.Background, palette.color(QPalette::Highlight)), 8)
                << drawn.Background.name().toStdString();
            EXPECT_GT(drawn.Ink, textContrast / 2) << "no text drawn";
        }
        const QRect total = view->visualRect(view->model()->index(1, pcTotal));
        if (!previous.isNull()) {
            EXPECT_NE(image.copy(total), previous.copy(total)) << "the Total drawn is the tick's";
        }
        previous = image;
    }
}

} // namespace
