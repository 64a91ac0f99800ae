/*
 * Checks the main window on its own. It covers the controls as designed before start-up and the
 * start-up report in the log file and memo. It also covers start-up with no channels, with an
 * unreadable settings file and with an unwritable log folder, the size and counters SaveState
 * writes, and the timer's flushing and minute-wise closing of the log file. Each test writes the
 * ini with WriteSettings and then builds the window. Start waits until start-up shows the window;
 * the design-state test reads the controls before that happens.
 */
#include "engine/form_main.h"
#include "helpers/table_text.h"
#include "netpack/tick_triggers.h"
#include "settings/ini_file.h"
#include "stderr_capture.h"
#include "wait_until.h"
#include "working_folder_fixture.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> UdpRow(const std::string& name)
{
    return {name, "UDP Client", "True", "0.0.0.0",     "0", "IPv4", "False", "127.0.0.1", "5514",
            "1",  "0",          "Text", "Each Second", "1", "1",    "",      ""};
}

class FormMainTest : public WorkingFolderTest<TFormMain>
{
protected:
    std::string ReadFile(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // Options are pasted in front of DataType, so each one must end in CRLF. UnknownKey is a key
    // the window does not use; it is there to show that saving keeps it.
    void WriteSettings(const std::string& options, const std::vector<std::vector<std::string>>& network) const
    {
        WriteFile("data/pylfex5.ini",
                  "[FormMain]\r\n" + options +
                      "DataType=" + WriteTableText({{"Text", "Simple Text", "line", "False"}}) +
                      "\r\nNetwork=" + WriteTableText(network) + "\r\nUnknownKey=kept\r\n");
    }

    std::string LogOptions() const
    {
        // Logs to the logs folder under the working folder, where LogFilePath looks for the file.
        return "LogFileEnabled_Checked=True\r\nLogFileDir_Text=" + Path("logs") + "\r\n";
    }

    QString LogFilePath() const
    {
        const QStringList files = QDir(dir.filePath("logs")).entryList(QDir::Files);
        // Gives an empty path unless there is exactly one file; reading that path then gives an
        // empty string.
        return files.size() == 1 ? dir.filePath("logs/" + files.front()) : QString();
    }

    void Start()
    {
        form = std::make_unique<TFormMain>(false);
        // Visibility marks the end of start-up, which runs after the constructor returns.
        ASSERT_TRUE(waitUntil([this] { return form->isVisible(); }));
    }
};

TEST_F(FormMainTest, ControlsInTheirDesignState)
{
    // No log file and no channels: the checks below need only the built window, before start-up
    // shows it.
    WriteSettings("", {});
    form = std::make_unique<TFormMain>(false);
    EXPECT_EQ(form->windowTitle(), "Pylfex5 Data Stream Generator");
    EXPECT_EQ(form->DataDir, Path("data"));
    EXPECT_EQ(form->CertDir, Path("data") + "/Certificates/");
    EXPECT_EQ(form->IniFileName, Path("data") + "/pylfex5.ini");

    const struct
    {
        QPushButton* button;
        const char* name;
        const char* caption;
        bool enabled;
    } buttons[] = {
        {form->doStart, "doStart", "Start", true},        {form->doStop, "doStop", "Stop", false},
        {form->doStatus, "doStatus", "Status", false},    {form->doHelp, "doHelp", "Help", true},
        {form->doAbout, "doAbout", "About", true},        {form->doHide, "doHide", "Hide", true},
        {form->doSetings, "doSetings", "Settings", true}, {form->doExit, "doExit", "Exit", true},
    };
    // Only Stop and Status start disabled, and every button sits on Panel1.
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(b.button->objectName(), b.name);
        EXPECT_EQ(b.button->text(), b.caption);
        EXPECT_EQ(b.button->isEnabled(), b.enabled);
        EXPECT_EQ(b.button->parentWidget(), form->Panel1);
    }
    EXPECT_EQ(form->LabelLines->text(), "Not Started Yet");
    EXPECT_TRUE(form->LabelLines->wordWrap());
    EXPECT_EQ(form->LabelLines->width(), 329);
    EXPECT_GE(form->LabelLines->height(), 28);
    EXPECT_EQ(form->InfoLog->toPlainText(), "InfoLog");
    EXPECT_EQ(form->InfoLog->lineWrapMode(), QPlainTextEdit::NoWrap);
    const QAbstractItemModel* rows = form->ListProgress->model();
    EXPECT_EQ(rows->columnCount(), 5);
    const QStringList headers = {"Name", "Clients", "Total", "Last Line", "Result"};
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(rows->headerData(column, Qt::Horizontal).toString(), headers[column]);
    }
    EXPECT_EQ(form->ListProgress->columnWidth(0), 250);
    EXPECT_EQ(form->ListProgress->columnWidth(3), 600);
    // The timer is idle until start-up starts it with this 500 ms interval.
    EXPECT_FALSE(form->MainTimer->isActive());
    EXPECT_EQ(form->MainTimer->interval(), 500);
    EXPECT_EQ(form->TrayIcon->toolTip(), "Pylfex");
    EXPECT_EQ(form->TrayIcon->contextMenu(), form->PopupMenu);
    EXPECT_EQ(form->mPylfex->text(), "Open Pylfex");
    EXPECT_EQ(form->mExit->text(), "Exit Pylfex");
    EXPECT_FALSE(form->isVisible()) << "the start-up message shows the window";
}

TEST_F(FormMainTest, StartUpReportsLoadsChannelsAndShowsTheWindow)
{
    // A replaced retry wait is said with the channels, after the report.
    WriteSettings(LogOptions() + "NetworkWaitSecs_Value=2\r\n", {UdpRow("First"), UdpRow("Second")});
    Start();
    // Start-up puts the stopped state in the tray tooltip and starts the timer.
    EXPECT_EQ(form->TrayIcon->toolTip(), "Pylfex5 - Stopped");
    EXPECT_TRUE(form->MainTimer->isActive());
    EXPECT_TRUE(form->doStart->isEnabled());
    const QAbstractItemModel* rows = form->ListProgress->model();
    // There is one row per channel, in order. The second row shows zero clients, a zero total, an
    // empty last line and an icon.
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->index(1, 0).data().toString(), "Second");
    EXPECT_EQ(rows->index(1, 1).data().toString(), "0");
    EXPECT_EQ(rows->index(1, 2).data().toString(), "0");
    EXPECT_EQ(rows->index(1, 3).data().toString(), "");
    EXPECT_FALSE(rows->index(1, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

    // The file is closed after the report, so all of it is on disk.
    const QStringList lines = QString::fromStdString(ReadFile(LogFilePath())).split("\r\n");
    // The file begins with its creation header, a blank line, the banner and the certificate
    // folder.
    ASSERT_GE(lines.size(), 8);
    EXPECT_TRUE(lines[0].startsWith("Pylfex5 Information Log: Created at "));
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Pylfex5 Data Stream Generator - Release 5.2 - 25th July 2022");
    EXPECT_EQ(lines[3], "Certificate Directory: " + QString::fromStdString(form->CertDir));
    // A Local PC Addresses line may stand between the certificate line and the firewall line. For
    // that reason the later lines are found from the firewall line's position, not from fixed
    // indexes.
    const qsizetype firewall = lines.indexOf("Firewall Rules: Not Managed on This System");
    ASSERT_GT(firewall, 3);
    if (firewall > 4) {
        EXPECT_EQ(lines[4], "Local PC Addresses: ");
    }
    // After the firewall line, in order, come the file being logged to, the replaced wait, one
    // line per channel and then the restore.
    EXPECT_TRUE(lines[firewall + 1].endsWith(" Logging to file: " + LogFilePath()))
        << lines[firewall + 1].toStdString();
    // A wait under 5 is not used as given: 60 is taken instead, and the replacement is logged.
    EXPECT_TRUE(lines[firewall + 2].endsWith(" NetworkWaitSecs_Value 2 Under 5, Taken as 60"));
    EXPECT_TRUE(lines[firewall + 3].endsWith(" First: UDP to 127.0.0.1:5514, Text, Data: line"));
    EXPECT_TRUE(lines[firewall + 4].endsWith(" Second: UDP to 127.0.0.1:5514, Text, Data: line"));
    EXPECT_TRUE(lines[firewall + 5].endsWith(" Pylfex Restored"));

    // The memo gets the same lines at a timer tick.
    ASSERT_TRUE(waitUntil([this] { return form->InfoLog->toPlainText().contains("Pylfex Restored"); }, 3000));
    // The memo begins with the banner; the file's creation header and blank line are not copied to
    // it.
    EXPECT_TRUE(form->InfoLog->toPlainText().startsWith("Pylfex5 Data Stream Generator - Release 5.2"));
}

TEST_F(FormMainTest, NoChannelsLeavesStartDisabled)
{
    WriteSettings(LogOptions(), {});
    Start();
    EXPECT_FALSE(form->doStart->isEnabled());
    EXPECT_EQ(form->ListProgress->model()->rowCount(), 0);
    // A start-up without channels still writes its report, ending with the request for settings.
    EXPECT_NE(ReadFile(LogFilePath()).find(" Must Specify Settings First\r\n"), std::string::npos);
}

// A settings file that is there but cannot be read is named with the system's reason, beside the line that
// asks for settings. (A folder in its place cannot be read by root either.)
TEST_F(FormMainTest, AnUnreadableSettingsFileSaysWhy)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("data/pylfex5.ini"));
    Start();
    EXPECT_FALSE(form->doStart->isEnabled());
    form->FlushInfoLog();
    const QStringList memo = form->InfoLog->toPlainText().split('\n');
    // The reason is the system's message with its error number in brackets, after the file's full
    // path.
    const QString reasonLine = " Cannot Read Settings File " +
                               QString::fromStdString(Path("data/pylfex5.ini")) + " - Is a directory [21]";
    // When no line matches, the index equals the memo's size, which the assertion below catches.
    const auto reason = std::find_if(memo.begin(), memo.end(),
                                     [&](const QString& line) { return line.endsWith(reasonLine); }) -
                        memo.begin();
    ASSERT_LT(reason, memo.size()) << memo.join('\n').toStdString();
    ASSERT_LT(reason + 1, memo.size());
    // The request for settings comes directly after the reason.
    EXPECT_TRUE(memo[reason + 1].endsWith(" Must Specify Settings First")) << memo[reason + 1].toStdString();
}

TEST_F(FormMainTest, UnwritableLogFolderIsReportedAndStartUpGoesOn)
{
    WriteSettings("LogFileEnabled_Checked=True\r\nLogFileDir_Text=" + Path("missing") + "\r\n",
                  {UdpRow("Only")});
    // Captures standard error from here until the end of the test.
    const TStderrCapture stderrCapture;
    Start();
    // The failed log file does not stop the channel from loading.
    EXPECT_TRUE(form->doStart->isEnabled());
    ASSERT_TRUE(waitUntil([this] { return form->InfoLog->toPlainText().contains("Pylfex Restored"); }, 3000));
    const QString memo = form->InfoLog->toPlainText();
    // The failure is the memo's first line and names the file it tried in the missing folder. The
    // creation error is reported once.
    EXPECT_TRUE(memo.startsWith("Failed to Open Info Log File: " + QString::fromStdString(Path("missing")) +
                                "/pylfex-"));
    EXPECT_EQ(memo.count("Unexpected Exception Creating File: "), 1);
    EXPECT_FALSE(memo.contains("Logging to file: ")) << "file logging went off with the failure";

    // Nobody sees the memo of an offscreen window, so the failure goes to standard error as well.
    const std::string errors = stderrCapture.Text();
    // The leading newline shows that the failure starts a line of its own in standard error.
    EXPECT_NE(errors.find("\nFailed to Open Info Log File: " + Path("missing") + "/pylfex-"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find(" Unexpected Exception Creating File: " + Path("missing") + "/pylfex-"),
              std::string::npos)
        << errors;
}

// The offscreen window of the tests is one that nobody sees: its place is not saved over the stored one.
TEST_F(FormMainTest, SettingsPlaceTheWindowAndSaveStateWritesCounters)
{
    WriteSettings("Width=700\r\nHeight=500\r\n", {UdpRow("First")});
    Start();
    // The stored size is applied at start-up.
    EXPECT_EQ(form->width(), 700);
    EXPECT_EQ(form->height(), 500);

    form->Tables.ChannelInfos[1].NextSerialNr = 99;
    form->Tables.ChannelInfos[1].NextSessionNr = 41;
    // The window now has a size of its own, yet the width and height saved below stay the stored
    // ones.
    form->resize(640, 480);
    form->SaveState();
    const TIniFile ini(form->IniFileName);
    // Counters are saved per channel, in a NET section numbered from 1.
    EXPECT_EQ(ini.ReadInteger("NET1", "NextSerial", 0), 99);
    EXPECT_EQ(ini.ReadInteger("NET1", "NextSessionId", 0), 41);
    EXPECT_EQ(ini.ReadInteger("FormMain", "Width", 0), 700);
    EXPECT_EQ(ini.ReadInteger("FormMain", "Height", 0), 500);
    EXPECT_EQ(ini.ReadString("FormMain", "Left", "none"), "none") << "no place that nobody chose";
    EXPECT_EQ(ini.ReadString("FormMain", "UnknownKey", ""), "kept");

    // The next load starts the counters where the last stop left them.
    form->LoadChannels();
    // LoadChannels reads the counters back from the ini, so the next session continues from the
    // saved number.
    EXPECT_EQ(form->Tables.ChannelInfos[1].NextSessionNr, 41);
}

// Nothing waits in the file's buffer longer than a tick, so a crash loses at most that much of the log;
// the file is still closed once a minute, so that a new day's lines go into the new day's file.
TEST_F(FormMainTest, TimerWritesTheLogOutEachTickAndClosesItOnceAMinute)
{
    std::int64_t clock = 1000;
    // The trigger clock is replaced by a value in milliseconds that only the test moves.
    SetTriggerClock([&clock] { return clock; });
    WriteSettings(LogOptions(), {UdpRow("First")});
    Start();
    // The first tick closes the file and sets the next close to the clock plus 60000, here 1000 +
    // 60000 = 61000.
    ASSERT_TRUE(waitUntil([this] { return form->LogCloseTrg == 61000; }, 3000))
        << "the first tick closes the file";

    form->AddInfoLog(0, 2, "pending line");
    ASSERT_TRUE(
        waitUntil([this] { return ReadFile(LogFilePath()).find("pending line") != std::string::npos; }, 3000))
        << "still in the file's buffer";
    // The line reached the disk at a tick while the close trigger stayed at 61000, so it was
    // written out without a close.
    EXPECT_EQ(form->LogCloseTrg, 61000) << "written out without a close";

    // With the clock at the trigger, the next tick closes the file again and sets 61000 + 60000 =
    // 121000.
    clock = 61000;
    ASSERT_TRUE(waitUntil([this] { return form->LogCloseTrg == 121000; }, 3000));
}

} // namespace
