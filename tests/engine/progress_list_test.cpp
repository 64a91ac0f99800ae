#include "engine/progress_list.h"
#include "streams_fixture.h"
#include "streams_peers.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QPushButton>
#include <QTcpServer>
#include <QTreeView>
#include <set>

namespace {

const std::vector<std::vector<std::string>> ChannelLineType = {{"Line", "Simple Text", "\\? L\\#0", "False"}};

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

    TNetworkRow RefusedRow(const std::string& name) const
    {
        TNetworkRow row(name, "TCP Client", "Line");
        row.RemotePort = refusedPort;
        return row;
    }

    void StartWith(const std::vector<TNetworkRow>& rows)
    {
        WriteSettings("NetworkAttempts_Value=0\r\n", ChannelLineType, rows);
        if (!form) {
            Open();
            QObject::connect(form->ListProgress->model(), &QAbstractItemModel::dataChanged,
                             [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                                 ++changesThisTick;
                                 for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                                     notifiedRows.insert(row);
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

    // Lets seconds pass and checks after each that every row shows its channel as of that tick, and that
    // the view was told of every row that changed.
    void ExpectEachTickShown(int seconds)
    {
        RunTicks(1);
        QCoreApplication::processEvents(); // the view hears of a tick's changes once the tick is over
        const int rows = form->ListProgress->model()->rowCount();
        ASSERT_EQ(rows, form->Tables.TotChannels);
        std::vector<TShownRow> shown;
        for (int row = 0; row < rows; ++row) {
            shown.push_back(Shown(row));
        }
        notifiedRows.clear();
        countingChanges = true;
        for (int second = 0; second < seconds; ++second) {
            Advance(1000);
            QCoreApplication::processEvents();
            for (int row = 0; row < rows; ++row) {
                SCOPED_TRACE("second " + std::to_string(second) + ", row " + std::to_string(row));
                const TShownRow now = Shown(row);
                EXPECT_EQ(now, Expected(row + 1));
                if (!(now == shown[static_cast<std::size_t>(row)])) {
                    EXPECT_TRUE(notifiedRows.count(row)) << "the view was not told of the change";
                }
                shown[static_cast<std::size_t>(row)] = now;
            }
            notifiedRows.clear();
        }
        countingChanges = false;
    }

    // A UDP channel's client is OK from the start, its serial numbers count its lines; a refused TCP
    // client never is and sends nothing.
    TShownRow Expected(std::int32_t channel) const
    {
        const TChannelInfo& chan = form->Tables.ChannelInfos[static_cast<std::size_t>(channel)];
        const QString name = QString::fromStdString(chan.ChanName);
        if (chan.ChanType != ctUdpClient) {
            return {name, ImageIdle, "0", "0", ""};
        }
        EXPECT_GT(chan.TotLines, 0);
        const QString total = QString::number(chan.TotLines);
        return {name, ImageActive, "1", total, QString::fromStdString(chan.ChanId) + " L" + total};
    }

    TUdpReceiver receiver;
    std::string refusedPort;
    std::set<int> notifiedRows;
    bool countingChanges = false;
    int changesThisTick = 0;
    int mostChangesInATick = 0;
};

TEST_F(ProgressListTest, EveryRowShowsEachTicksValuesAlsoAfterAReload)
{
    StartWith({UdpRow("One", 1), RefusedRow("Refused"), UdpRow("Three", 3)});
    ExpectEachTickShown(3);

    // A reload that adds channels: the list has a row for each, and each shows its own values.
    form->doStop->click();
    StartWith(
        {UdpRow("One", 2), UdpRow("Two", 1), RefusedRow("Refused"), UdpRow("Four", 4), UdpRow("Five", 1)});
    EXPECT_EQ(Shown(4).Name, "Five");
    ExpectEachTickShown(3);

    // And one that removes them.
    form->doStop->click();
    StartWith({UdpRow("Last", 2)});
    ExpectEachTickShown(2);
    EXPECT_EQ(Shown(0).Name, "Last");
    form->doStop->click();

    EXPECT_EQ(mostChangesInATick, 1) << "the view hears of a tick's changes at once";
}

} // namespace
