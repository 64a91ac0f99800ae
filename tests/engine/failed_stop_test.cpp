#include "settings/ini_file.h"
#include "small_file_system.h"
#include "stderr_capture.h"
#include "streams_fixture.h"
#include "streams_peers.h"

#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <algorithm>
#include <functional>

namespace {

// The engine with its settings on a small memory file system that fills up while the streams run, so
// that the Stop button's stop cannot save the counters.
class FailedStopTest : public StreamsTest
{
protected:
    // A fresh disk and window; the streams send five lines, the disk fills, Stop fails to save.
    void StopOnAFullDisk()
    {
        form.reset();
        disk = std::make_unique<TSmallFileSystem>();
        ASSERT_EQ(disk->Mount(64), "") << "the test needs a real full file system and cannot make one";
        WriteFile("registry.ini", "[Software\\Tarvelo-Systems]\r\ndravon5DirIni=" + disk->Path() + "\r\n");
        TNetworkRow udp("Udp", "UDP Client", "Numbered");
        udp.RemotePort = receiver.Port();
        udp.OftenBy = "5";
        WriteSettings("", {{"Numbered", "Simple Text", "L\\#0", "False"}}, {udp});
        iniName = disk->Path() + "/pylfex5.ini";
        ASSERT_TRUE(QFile::copy(dir.filePath("data/pylfex5.ini"), QString::fromStdString(iniName)));
        savedBefore = ReadIni();
        receiver.Datagrams.clear();
        ASSERT_NO_FATAL_FAILURE(Open());
        form->doStart->click();
        ASSERT_TRUE(waitUntil([this] { return receiver.Datagrams.size() == 5; }));
        ASSERT_EQ(disk->Fill(), "");

        form->doStop->click();
        EXPECT_EQ(form->Count("General Exception - " + Failure()), 1);
        EXPECT_FALSE(form->StreamsRunning);
        EXPECT_TRUE(form->doStop->isEnabled()) << "Stop tries the save again";
        EXPECT_FALSE(form->doStart->isEnabled()) << "a start would read the old counters";
        EXPECT_FALSE(form->doSetings->isEnabled());
        EXPECT_FALSE(form->doStatus->isEnabled()) << "no stream is left to report on";
        // The run's closing line is logged all the same, before the failure.
        ASSERT_EQ(form->Count("Stopped after "), 1);
        EXPECT_LT(LoggedAt("Stopped after "), LoggedAt("General Exception - " + Failure()));
        EXPECT_NE(form->Logged[LoggedAt("Stopped after ")].message.find(", Total Lines Sent 5"),
                  std::string::npos);
        ExpectShownUnsaved(true);
        EXPECT_FALSE(form->StopHasFailed()) << "the program has not ended on it yet";
        ExpectKept();
    }

    // Where the first logged message that holds the text stands among the logged messages.
    std::size_t LoggedAt(const std::string& text) const
    {
        const auto& logged = form->Logged;
        return static_cast<std::size_t>(
            std::find_if(logged.begin(), logged.end(),
                         [&text](const auto& line) { return line.message.find(text) != std::string::npos; }) -
            logged.begin());
    }

    // The label and the tray hint tell a stop whose counters are not saved from one whose counters are.
    void ExpectShownUnsaved(bool unsaved) const
    {
        const QString label = form->LabelLines->text();
        EXPECT_TRUE(label.startsWith("Stopped after ")) << label.toStdString();
        EXPECT_EQ(label.endsWith(QStringLiteral("\r\nCounters Not Saved - Stop to Try Again")), unsaved)
            << label.toStdString();
        EXPECT_EQ(form->TrayIcon->toolTip(),
                  unsaved ? "Pylfex5 - Stopped, Counters Not Saved" : "Pylfex5 - Stopped");
    }

    std::string Failure() const { return "Failed to write " + iniName + " - No space left on device [28]"; }

    // The lines on standard error that tell the stop failed, each checked whole (Qt may write there too).
    int StopFailedLines(const std::string& errors) const
    {
        const std::string prefix = "pylfex5: the stop failed, the channels' counters are not saved: ";
        const std::string line = prefix + Failure() + "\n";
        int count = 0;
        for (std::size_t at = errors.find(prefix); at != std::string::npos;
             at = errors.find(prefix, at + 1)) {
            EXPECT_EQ(errors.substr(at, line.size()), line);
            ++count;
        }
        return count;
    }

    std::string ReadIni() const
    {
        QFile file(QString::fromStdString(iniName));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    void FreeSpace() const { ASSERT_TRUE(QFile::remove(QString::fromStdString(disk->Path() + "/FILLER"))); }

    void ExpectKept() const
    {
        EXPECT_EQ(ReadIni(), savedBefore);
        EXPECT_EQ(QDir(QString::fromStdString(disk->Path())).entryList(QDir::Files | QDir::Hidden),
                  QStringList({"FILLER", "pylfex5.ini"}));
    }

    // The five lines sent are counted in the file; the closing line is the failed stop's, not repeated, and
    // the log's last word on the counters is no longer the failure.
    void ExpectSaved() const
    {
        EXPECT_EQ(TIniFile(iniName).ReadInteger("NET1", "NextSerial", 0), 6);
        EXPECT_EQ(form->Count("Stopped after "), 1);
        ExpectShownUnsaved(false);
        EXPECT_EQ(form->Count("Counters Saved"), 1);
        const auto& logged = form->Logged;
        const auto failure = std::find_if(logged.rbegin(), logged.rend(), [](const auto& line) {
            return line.message.starts_with("General Exception - ");
        });
        const auto saved = std::find_if(logged.rbegin(), logged.rend(),
                                        [](const auto& line) { return line.message == "Counters Saved"; });
        EXPECT_LT(saved, failure) << "said after the last failure";
    }

    TUdpReceiver receiver;
    std::unique_ptr<TSmallFileSystem> disk;
    std::string iniName;
    std::string savedBefore;
};

TEST_F(FailedStopTest, StopTriesTheSaveAgainUntilThereIsRoom)
{
    const TStderrCapture stderrCapture;
    ASSERT_NO_FATAL_FAILURE(StopOnAFullDisk());
    form->doStop->click();
    EXPECT_EQ(form->Count("General Exception - " + Failure()), 2);
    EXPECT_TRUE(form->doStop->isEnabled());
    EXPECT_EQ(form->Count("Counters Saved"), 0);
    ExpectKept();

    FreeSpace();
    form->doStop->click();
    ExpectSaved();
    EXPECT_FALSE(form->doStop->isEnabled());
    EXPECT_TRUE(form->doStart->isEnabled());
    EXPECT_TRUE(form->doSetings->isEnabled());
    EXPECT_EQ(StopFailedLines(stderrCapture.Text()), 0);
}

// Every way out of the program tries the save again; a second failure is told on standard error and
// gives the failed stop's exit code, a save that succeeds ends as any other.
TEST_F(FailedStopTest, EveryWayOutTriesTheSaveAgain)
{
    const struct
    {
        const char* name;
        bool spaceFreed;
        std::function<void(TFormMain&)> wayOut;
    } cases[] = {
        {"close box", true, [](TFormMain& form) { form.close(); }},
        {"external quit", false, [](TFormMain& form) { form.WMQuit(); }},
        {"end of the desktop session", true, [](TFormMain& form) { form.WMEndSession(); }},
        {"display gone", false, [](TFormMain& form) { form.StopAtProgramEnd(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.spaceFreed ? ", space freed" : ", disk still full"));
        const TStderrCapture stderrCapture;
        ASSERT_NO_FATAL_FAILURE(StopOnAFullDisk());
        if (c.spaceFreed) {
            FreeSpace();
        }
        c.wayOut(*form);
        if (c.spaceFreed) {
            ExpectSaved();
            EXPECT_FALSE(form->StopHasFailed());
            EXPECT_EQ(StopFailedLines(stderrCapture.Text()), 0);
            continue;
        }
        EXPECT_TRUE(form->StopHasFailed());
        EXPECT_EQ(StopFailedLines(stderrCapture.Text()), 1);
        ExpectKept();
    }
}

// A close of the user's that fails leaves the window open once, with Stop to try again; the next close
// ends the program whatever its try gives.
TEST_F(FailedStopTest, AFailedCloseKeepsTheWindowOpenOnce)
{
    const TStderrCapture stderrCapture;
    ASSERT_NO_FATAL_FAILURE(StopOnAFullDisk());
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->doStop->isEnabled());
    EXPECT_EQ(StopFailedLines(stderrCapture.Text()), 1);
    // A desktop user does not see standard error: the log tells the same.
    EXPECT_EQ(form->Count("Pylfex Close Refused - the stop failed, the channels' counters are not saved: " +
                          Failure() + "; Stop tries the save again"),
              1);

    EXPECT_TRUE(form->close());
    EXPECT_TRUE(form->StopHasFailed());
    EXPECT_EQ(StopFailedLines(stderrCapture.Text()), 2);
    ExpectKept();
}

} // namespace
