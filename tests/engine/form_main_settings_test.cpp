/*
 * Drives the main window's Settings button and checks what each way out of the modal settings
 * window leaves behind. The fixture writes an ini with one UDP channel named Old that sends Text
 * to oldPeer and logs to a folder, then opens the window. UseSettings acts on the settings window
 * from a zero-delay timer, because the click does not return until that window closes. Results are
 * read from the memo after FlushInfoLog, from the day's log files, from the loaded channel table
 * and from the ini.
 */
#include "engine/form_main.h"
#include "engine/quit_signals.h"
#include "helpers/table_text.h"
#include "settings/file_edit.h"
#include "settings/form_settings.h"
#include "settings/grid_model.h"
#include "settings/ini_file.h"
#include "settings/settings_columns.h"
#include "settings/settings_grid.h"
#include "streams_peers.h"
#include "wait_until.h"
#include "working_folder_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <functional>

namespace {

// Each test begins with one loaded channel sending to oldPeer. newPeer is a second receiver that a
// test can point the channel at, so where the datagrams arrive shows which table is running.
class SettingsButtonTest : public WorkingFolderTest<TFormMain>
{
protected:
    void SetUp() override
    {
        WorkingFolderTest::SetUp();
        // The row's remote port is oldPeer's, so a start before any change sends only there.
        WriteFile(
            "data/pylfex5.ini",
            "[FormMain]\r\nLogFileEnabled_Checked=True\r\nLogFileDir_Text=" + Path("logs") + "\r\nDataType=" +
                WriteTableText({{"Text", "Simple Text", "line", "False"}}) + "\r\nNetwork=" +
                WriteTableText({{"Old", "UDP Client", "True", "0.0.0.0", "0", "IPv4", "False", "127.0.0.1",
                                 oldPeer.Port(), "1", "0", "Text", "Each Second", "1", "1", "", "1"}}) +
                "\r\n");
        form = std::make_unique<TFormMain>(false);
        // The window is shown during start-up, after the constructor returns, so nothing is
        // clicked until it is visible.
        ASSERT_TRUE(waitUntil([this] { return form->isVisible(); }));
    }

    // Clicks Settings and acts on the modal window while it is open.
    void UseSettings(const std::function<void(TFormSettings&)>& act)
    {
        bool acted = false;
        // This timer is queued before the click, so it fires inside the settings window's modal
        // loop, while that window is the active modal widget. A failed assertion here returns from
        // the lambda only, which leaves acted false so the check after the click fails too.
        QTimer::singleShot(0, [&] {
            auto* settings = qobject_cast<TFormSettings*>(QApplication::activeModalWidget());
            ASSERT_NE(settings, nullptr);
            EXPECT_EQ(settings->pos(), form->pos());
            act(*settings);
            acted = true;
        });
        // This returns only once the settings window has closed, so everything act did is over
        // before the check that follows.
        form->doSetings->click();
        EXPECT_TRUE(acted);
    }

    std::string Log() const
    {
        // Pending lines reach the memo only at a timer tick; flushing first makes every line
        // logged so far visible to the search.
        form->FlushInfoLog();
        return form->InfoLog->toPlainText().toStdString();
    }

    // The day's log file in the folder; empty when there is none.
    std::string DayLog(const char* folder) const
    {
        // Any count of files other than one gives an empty string, so a check that expects a line
        // in it fails.
        const QStringList files = QDir(dir.filePath(folder)).entryList(QDir::Files);
        if (files.size() != 1) {
            return {};
        }
        QFile file(dir.filePath(QString::fromLatin1(folder) + "/" + files.front()));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    TUdpReceiver oldPeer;
    TUdpReceiver newPeer;
};

} // namespace

TEST_F(SettingsButtonTest, OkReloadsAndTheNewChannelTableRuns)
{
    UseSettings([this](TFormSettings& settings) {
        TGridModel* network = settings.GridNetwork->Model();
        // Row 0 of the grid is the one channel; NxNetDesc is its name column and NxNetRemPort its
        // remote port.
        ASSERT_TRUE(network->setData(network->index(0, NxNetDesc), "New", Qt::EditRole));
        ASSERT_TRUE(network->setData(network->index(0, NxNetRemPort), QString::fromStdString(newPeer.Port()),
                                     Qt::EditRole));
        settings.doOK->click();
    });
    EXPECT_NE(Log().find("Reloading Settings"), std::string::npos);
    // The loaded table counts channels from 1, so the one channel is ChannelInfos[1].
    ASSERT_EQ(form->Tables.TotChannels, 1);
    EXPECT_EQ(form->Tables.ChannelInfos[1].ChanName, "New");

    ASSERT_TRUE(form->doStart->isEnabled());
    form->doStart->click();
    EXPECT_TRUE(waitUntil([this] { return !newPeer.Datagrams.empty(); }, 15000));
    // The old port was replaced before the reload, so oldPeer has nothing by the time newPeer has
    // data.
    EXPECT_TRUE(oldPeer.Datagrams.empty());
    form->doStop->click();
}

TEST_F(SettingsButtonTest, CancelWithoutApplyKeepsTheOldTableAndLogsNothing)
{
    UseSettings([](TFormSettings& settings) {
        TGridModel* network = settings.GridNetwork->Model();
        ASSERT_TRUE(network->setData(network->index(0, NxNetDesc), "New", Qt::EditRole));
        // The unsaved edit makes Cancel ask whether to abandon it; the replaced question answers
        // yes without a dialog.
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
        // After Apply the edit survives the Cancel: the window reloads and holds the applied name.
        settings.doApply->click();
        settings.ConfirmAbandon = [] { return true; };
        settings.doCancel->click();
    });
    EXPECT_NE(Log().find("Reloading Settings"), std::string::npos);
    EXPECT_EQ(form->Tables.ChannelInfos[1].ChanName, "Applied");
}

// A new log folder takes effect at the reload: the old file is closed and the new folder's opened at once,
// the "Logging to file" line names the file it goes to, and the run that follows is all in that file.
TEST_F(SettingsButtonTest, ANewLogFolderTakesTheReloadAndTheWholeRunThatFollows)
{
    UseSettings([this](TFormSettings& settings) {
        // Only the log folder changes; the channel still sends to oldPeer, which the wait below
        // relies on.
        settings.LogFileDir->setText(QString::fromStdString(Path("logs2")));
        settings.doOK->click();
    });
    form->doStart->click();
    ASSERT_TRUE(waitUntil([this] { return !oldPeer.Datagrams.empty(); }, 15000));
    form->doStop->click();

    const std::string oldLog = DayLog("logs");
    const std::string newLog = DayLog("logs2");
    const QStringList newFiles = QDir(dir.filePath("logs2")).entryList(QDir::Files);
    ASSERT_EQ(newFiles.size(), 1);
    const std::string newFile = Path("logs2") + "/" + newFiles.front().toStdString();
    EXPECT_NE(newLog.find("Logging to file: " + newFile + "\r\n"), std::string::npos) << newLog;
    EXPECT_EQ(newLog.find("Logging to file: " + Path("logs") + "/"), std::string::npos) << newLog;
    EXPECT_EQ(oldLog.find("Logging to file: " + newFile), std::string::npos) << oldLog;
    // The reload is logged to the old file, before the switch to the new folder.
    EXPECT_NE(oldLog.find("Reloading Settings"), std::string::npos) << oldLog;
    // Each run line is in the new file and none is in the old one, so no part of the run was
    // written before the switch.
    for (const char* line : {"Starting All Data Streams", "Number of Data Streams Started: 1",
                             "Stopping All Data Streams", "Stopped after "}) {
        SCOPED_TRACE(line);
        EXPECT_NE(newLog.find(line), std::string::npos) << newLog;
        EXPECT_EQ(oldLog.find(line), std::string::npos) << oldLog;
    }
}

// A quit signal while the settings window holds unsaved changes: nobody may be there to answer whether to
// abandon them, and the program must end. Here the start set the channel up and started nothing, so that
// the settings window is open while a stop is still due: the close runs it, and it saves the counters.
TEST_F(SettingsButtonTest, AQuitSignalAbandonsUnsavedSettingsChangesAndEndsAsAnyStop)
{
    WriteFile("data/pylfex5.ini",
              "[FormMain]\r\nLogFileEnabled_Checked=True\r\nLogFileDir_Text=" + Path("logs") + "\r\nDataType=" +
                  WriteTableText({{"Text", "Simple Text", "line", "False"}}) + "\r\nNetwork=" +
                  WriteTableText({{"Old", "UDP Client", "True", "0.0.0.0", "0", "IPv4", "False", "127.0.0.1",
                                   oldPeer.Port(), "1", "0", "No Such Type", "Each Second", "1", "1", "", "1"}}) +
                  "\r\n");
    // These reload by hand, settings before channels, because the fixture's window already loaded
    // the first file.
    form->LoadSettings();
    form->LoadChannels();
    form->doStart->click();
    ASSERT_NE(Log().find("Number of Data Streams Started: 0"), std::string::npos);
    ASSERT_TRUE(form->doSetings->isEnabled());
    ASSERT_TRUE(form->doStop->isEnabled());

    // TQuitSignals turns the signal into quitRequested, which runs WMQuit as an external quit
    // would.
    TQuitSignals quitSignals;
    QObject::connect(&quitSignals, &TQuitSignals::quitRequested, form.get(), &TFormMain::WMQuit);
    bool closed = false;
    QObject::connect(form.get(), &TFormMain::closed, [&closed] { closed = true; });
    bool asked = false;
    UseSettings([&](TFormSettings& settings) {
        TGridModel* network = settings.GridNetwork->Model();
        ASSERT_TRUE(network->setData(network->index(0, NxNetDesc), "Unsaved", Qt::EditRole));
        // This records whether the question was put; answering yes keeps the program from waiting
        // on it.
        settings.ConfirmAbandon = [&asked] {
            asked = true;
            return true;
        };
        // The quit runs in the event loop, which waitUntil keeps turning while the settings window
        // is still open.
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(waitUntil([&closed] { return closed; }));
        // What the application's quit does then; the question would hold the program's end.
        QApplication::closeAllWindows();
    });
    EXPECT_FALSE(asked);
    EXPECT_FALSE(form->isVisible());

    const std::string log = Log();
    const std::size_t quit = log.find("Pylfex External Quit Application");
    const std::size_t abandoned = log.find("Unsaved Settings Changes Abandoned");
    ASSERT_NE(quit, std::string::npos) << log;
    // In the log the quit line comes first, then the abandon, then the stop and its closing line.
    // The abandoned edit is never reloaded.
    EXPECT_LT(quit, abandoned) << log;
    EXPECT_LT(abandoned, log.find("Stopping All Data Streams")) << log;
    EXPECT_NE(log.find("Stopped after ", abandoned), std::string::npos) << log;
    EXPECT_EQ(log.find("Reloading Settings"), std::string::npos) << log;

    const TIniFile ini(form->IniFileName);
    // The abandoned name never reaches the ini.
    EXPECT_EQ(ini.ReadString("FormMain", "Network", "").find("Unsaved"), std::string::npos);
    EXPECT_EQ(ini.ReadInteger("NET1", "NextSessionId", 0), 1) << "the stop saved the counters";
}
