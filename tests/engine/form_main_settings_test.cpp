#include "engine/form_main.h"
#include "helpers/table_text.h"
#include "settings/form_settings.h"
#include "settings/grid_model.h"
#include "settings/settings_columns.h"
#include "settings/settings_grid.h"
#include "streams_peers.h"
#include "wait_until.h"
#include "working_folder_fixture.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace {

class SettingsButtonTest : public WorkingFolderTest<TFormMain>
{
protected:
    void SetUp() override
    {
        WorkingFolderTest::SetUp();
        WriteFile("data/pylfex5.ini",
                  "[FormMain]\r\nDataType=" + WriteTableText({{"Text", "Simple Text", "line", "False"}}) +
                      "\r\nNetwork=" +
                      WriteTableText({{"Old", "UDP Client", "True", "0.0.0.0", "0", "IPv4", "False", "127.0.0.1",
                                       oldPeer.Port(), "1", "0", "Text", "Each Second", "1", "1", "", "1"}}) +
                      "\r\n");
        form = std::make_unique<TFormMain>(false);
        ASSERT_TRUE(waitUntil([this] { return form->isVisible(); }));
    }

    // Clicks Settings and acts on the modal window while it is open.
    void UseSettings(const std::function<void(TFormSettings&)>& act)
    {
        bool acted = false;
        QTimer::singleShot(0, [&] {
            auto* settings = qobject_cast<TFormSettings*>(QApplication::activeModalWidget());
            ASSERT_NE(settings, nullptr);
            EXPECT_EQ(settings->pos(), form->pos());
            act(*settings);
            acted = true;
        });
        form->doSetings->click();
        EXPECT_TRUE(acted);
    }

    std::string Log() const
    {
        form->FlushInfoLog();
        return form->InfoLog->toPlainText().toStdString();
    }

    TUdpReceiver oldPeer;
    TUdpReceiver newPeer;
};

} // namespace

TEST_F(SettingsButtonTest, OkReloadsAndTheNewChannelTableRuns)
{
    UseSettings([this](TFormSettings& settings) {
        TGridModel* network = settings.GridNetwork->Model();
        ASSERT_TRUE(network->setData(network->index(0, NxNetDesc), "New", Qt::EditRole));
        ASSERT_TRUE(network->setData(network->index(0, NxNetRemPort), QString::fromStdString(newPeer.Port()),
                                     Qt::EditRole));
        settings.doOK->click();
    });
    EXPECT_NE(Log().find("Reloading Settings"), std::string::npos);
    ASSERT_EQ(form->Tables.TotChannels, 1);
    EXPECT_EQ(form->Tables.ChannelInfos[1].ChanName, "New");

    ASSERT_TRUE(form->doStart->isEnabled());
    form->doStart->click();
    EXPECT_TRUE(waitUntil([this] { return !newPeer.Datagrams.empty(); }, 15000));
    EXPECT_TRUE(oldPeer.Datagrams.empty());
    form->doStop->click();
}

TEST_F(SettingsButtonTest, CancelWithoutApplyKeepsTheOldTableAndLogsNothing)
{
    UseSettings([](TFormSettings& settings) {
        TGridModel* network = settings.GridNetwork->Model();
        ASSERT_TRUE(network->setData(network->index(0, NxNetDesc), "New", Qt::EditRole));
        settings.ConfirmAbandon = [] { return true; };
        settings.doCancel->click();
    });
    EXPECT_EQ(Log().find("Reloading Settings"), std::string::npos);
    EXPECT_EQ(form->Tables.ChannelInfos[1].ChanName, "Old");
}

TEST_F(SettingsButtonTest, CancelAfterApplyReloads)
{
    UseSettings([](TFormSettings& settings) {
        TGridModel* network = settings.GridNetwork->Model();
        ASSERT_TRUE(network->setData(network->index(0, NxNetDesc), "Applied", Qt::EditRole));
        settings.doApply->click();
        settings.ConfirmAbandon = [] { return true; };
        settings.doCancel->click();
    });
    EXPECT_NE(Log().find("Reloading Settings"), std::string::npos);
    EXPECT_EQ(form->Tables.ChannelInfos[1].ChanName, "Applied");
}
