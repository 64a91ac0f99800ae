/*
 * Exercises the main window's shell on the StreamsTest fixture. It covers tray and minimize
 * handling, Exit, the desktop session's end, external quits, exceptions thrown from handlers, a
 * stop that cannot save, help failures, the About box and the status panel's layout. Most tests
 * open a window with one UDP channel that sends Text to the test's own receiver and logs to a
 * file. Two tests build a TCP channel to a slow reader so that a session holds unsent bytes.
 * Results come from the window's Logged messages, counted with Count or placed with LoggedAt, and
 * from the log file read from disk.
 */
#include "engine/about_box.h"
#include "helpers/tick_targets.h"
#include "ipstream/ip_strm_log.h"
#include "netpack/ssl_socket.h"
#include "platform/desktop/application_events.h"
#include "platform/desktop/exit_hook.h"
#include "streams_fixture.h"
#include "streams_peers.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <functional>
#include <iostream>
#include <stdexcept>

namespace {

// The main window with a UDP channel to a receiver of the test's own, logging to a file.
class FormShellTest : public StreamsTest
{
protected:
    void OpenWithChannel()
    {
        // The previous window goes first, so its log file is closed before the folder is emptied;
        // LogFileText then finds only this window's file.
        form.reset();
        for (const QString& name : QDir(dir.filePath("logs")).entryList(QDir::Files)) {
            QFile::remove(dir.filePath("logs/" + name));
        }
        TNetworkRow udp("Udp", "UDP Client", "Text");
        // The channel sends to the receiver's port.
        udp.RemotePort = receiver.Port();
        WriteSettings("LogFileEnabled_Checked=True\r\nLogFileDir_Text=" + Path("logs") + "\r\n",
                      {{"Text", "Simple Text", "line", "False"}}, {udp});
        Open();
        // Connected after Open, so only the closes from here on are counted.
        closedCount = 0;
        QObject::connect(form.get(), &TFormMain::closed, [this] { ++closedCount; });
    }

    void StartStreams()
    {
        // Cleared so that the wait below sees a datagram from this run.
        receiver.Datagrams.clear();
        form->doStart->click();
        // The start is synchronous: streams are running when the click returns.
        ASSERT_TRUE(form->StreamsRunning);
        ASSERT_TRUE(waitUntil([this] { return !receiver.Datagrams.empty(); }, 10000));
    }

    // The log file as it is on disk.
    std::string LogFileText() const
    {
        const QStringList files = QDir(dir.filePath("logs")).entryList(QDir::Files);
        if (files.size() != 1) {
            return {};
        }
        QFile file(dir.filePath("logs/" + files.front()));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // Where the message was logged among the messages, or -1.
    int LoggedAt(const std::string& text) const
    {
        // Messages are scanned in the order they were logged, so the index of the first match
        // places it against other messages.
        for (std::size_t i = 0; i < form->Logged.size(); ++i) {
            if (form->Logged[i].message.find(text) != std::string::npos) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // A TCP client channel to the reader, 59 lines of 1000 bytes a second, run until the system's buffers
    // are full: the session takes lines while it holds less than 64 KiB, and from then on it keeps bytes
    // of its own after each send time.
    void StartSessionHoldingBytes(const TSlowReader& reader)
    {
        TNetworkRow row("Tcp", "TCP Client", "Big");
        // Uses the reader's port, so the session's peer is the slow reader.
        row.RemotePort = std::to_string(reader.Port());
        row.OftenBy = "59";
        WriteSettings("", {{"Big", "Simple Text", "L\\#0 " + std::string(1000, 'x'), "False"}}, {row});
        Open();
        form->doStart->click();
        ASSERT_TRUE(form->StreamsRunning);
        // The loop runs at most 400 simulated seconds and ends as soon as the session holds bytes.
        for (int second = 0; second < 400 && HeldBytes() == 0; ++second) {
            Advance(1000);
            RunTicks(2); // the clock stands still: no send time, only what the session holds goes out
        }
        ASSERT_GT(HeldBytes(), 0);
    }

    std::int64_t HeldBytes()
    {
        // This is client 1 of channel 1. Until its session and socket exist the count is 0, so the
        // loop keeps going.
        const TIpStrmLog* session = form->Tables.ChannelInfos[1].Clients[1].IpLog.get();
        TSslSocket* socket = session != nullptr ? session->GetChanInfo(0).Socket : nullptr;
        return socket != nullptr ? socket->BufferedByteCount() : 0;
    }

    TUdpReceiver receiver;
    int closedCount = 0;
};

TEST_F(FormShellTest, TrayClicksMenuAndMinimizeHideAndRestoreTheWindowInPlace)
{
    OpenWithChannel();
    // Makes the window act as if a tray exists, so the tray paths run on the offscreen platform.
    form->SystemTrayAvailable = [] { return true; };
    const QRect place = form->geometry();
    ASSERT_EQ(form->Count("Pylfex Restored"), 1) << "the start-up shows the window";

    form->mPylfex->trigger();
    EXPECT_EQ(form->Count("Pylfex Restored"), 1) << "Open Pylfex on the visible window does nothing";

    // A single click on the tray icon hides the shown window; a double click shows it again in its
    // old place.
    emit form->TrayIcon->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Count("Pylfex Minimised"), 1);
    emit form->TrayIcon->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Count("Pylfex Restored"), 2);
    EXPECT_EQ(form->geometry(), place);

    // Hide acts as the tray click does, and the menu's open action brings the window back.
    form->doHide->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Count("Pylfex Minimised"), 2);
    form->mPylfex->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Count("Pylfex Restored"), 3);

    // A minimize is turned into a hide that arrives by event, so the test waits for it.
    form->showMinimized();
    ASSERT_TRUE(waitUntil([this] { return !form->isVisible(); }));
    EXPECT_EQ(form->Count("Pylfex Minimised"), 3);
    // A tray click brings the window back unminimized and in its old place, and it logs no further
    // minimise.
    emit form->TrayIcon->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EQ(form->Count("Pylfex Restored"), 4);
    EXPECT_EQ(form->geometry(), place);
    EXPECT_EQ(form->Count("Pylfex Minimised"), 3);
}

TEST_F(FormShellTest, WithoutATrayHideMinimizesAndTheWindowStaysReachable)
{
    OpenWithChannel();
    // With no tray a hidden window could not be reached, so Hide minimizes instead.
    form->SystemTrayAvailable = [] { return false; };

    form->doHide->click();
    ASSERT_TRUE(WaitLogged("Pylfex Minimised"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isMinimized());
    // The timer's ticks leave the minimized window alone and log nothing more.
    EXPECT_TRUE(RunTicks(2));
    EXPECT_EQ(form->Count("Pylfex Minimised"), 1);

    form->mPylfex->trigger();
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EQ(form->Count("Pylfex Restored"), 2);
}

// Without a tray Hide minimizes; the window manager brings the window back by a change of its state.
TEST_F(FormShellTest, WithoutATrayTheWindowManagersRestoreOfAHiddenWindowIsLogged)
{
    OpenWithChannel();
    form->SystemTrayAvailable = [] { return false; };
    ASSERT_EQ(form->Count("Pylfex Restored"), 1) << "the start-up shows the window";
    // Clears the minimized flag, as a window manager does when it restores a window.
    const auto restoreByWindowManager = [this] {
        form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
    };

    form->doHide->click();
    ASSERT_TRUE(WaitLogged("Pylfex Minimised"));
    ASSERT_TRUE(form->isMinimized());
    restoreByWindowManager();
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EQ(form->Count("Pylfex Restored"), 2);
    form->mPylfex->trigger();
    EXPECT_EQ(form->Count("Pylfex Restored"), 2) << "Open Pylfex on the shown window does nothing";

    // Minimized by the window manager: the minimize handler hides it as Hide does, so its return counts.
    form->showMinimized();
    ASSERT_TRUE(WaitLogged("Pylfex Minimised", 2));
    restoreByWindowManager();
    EXPECT_EQ(form->Count("Pylfex Restored"), 3);

    // Ticks after the restore change neither count, and the window stays shown.
    EXPECT_TRUE(RunTicks(2));
    EXPECT_EQ(form->Count("Pylfex Minimised"), 2);
    EXPECT_EQ(form->Count("Pylfex Restored"), 3);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(FormShellTest, ExitStopsRunningStreamsClosesTheLogFileAndEnds)
{
    // Runs once with streams running and once stopped; OpenWithChannel starts each round from a
    // new window.
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "running" : "stopped");
        OpenWithChannel();
        if (running) {
            StartStreams();
        }
        // Logged just before the exit, so finding it in the file shows the file was written out
        // and closed on exit.
        form->AddInfoLog(0, 2, "last line before the exit");
        form->doExit->click();

        EXPECT_EQ(closedCount, 1);
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(form->MainTimer->isActive());
        EXPECT_FALSE(form->StreamsRunning);
        const std::string file = LogFileText();
        EXPECT_NE(file.find("last line before the exit"), std::string::npos) << "the file is closed";
        // The stop's lines appear only when there was a run to stop.
        EXPECT_EQ(file.find("Stopping All Data Streams") != std::string::npos, running);
        if (running) {
            const int stopping = LoggedAt("Stopping All Data Streams");
            // The stop's line comes first, then the sent lines, then the closing line.
            EXPECT_LT(stopping, LoggedAt("Lines Sent "));
            EXPECT_LT(LoggedAt("Lines Sent "), LoggedAt("Stopped after "));
            EXPECT_NE(file.find("Stopped after "), std::string::npos);
        }
    }
}

TEST_F(FormShellTest, SessionEndAndExternalQuitLogTheirLineThenCloseThroughTheStop)
{
    // The running application is the TApplicationEvents object, whose quitEvent stands for the
    // desktop session ending.
    auto* application = qobject_cast<TApplicationEvents*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    // Three requests, each with the line it logs: the session's end asked for, the session's end
    // itself and an external quit.
    const struct
    {
        const char* line;
        std::function<void(TFormMain&)> request;
    } requests[] = {
        {"Pylfex Desktop Session About to End", [](TFormMain& f) { f.WMQueryEndSession(); }},
        {"Pylfex Desktop Session Ending", [application](TFormMain&) { emit application->quitEvent(); }},
        {"Pylfex External Quit Application", [](TFormMain& f) { f.WMQuit(); }},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.line);
        OpenWithChannel();
        StartStreams();
        r.request(*form);
        // Returning is the answer to the request: by then the stop is over and the window closed.
        EXPECT_EQ(closedCount, 1);
        EXPECT_FALSE(form->StreamsRunning);
        const int line = LoggedAt(r.line);
        ASSERT_GE(line, 0);
        // Each request logs its line before the stop begins, and the stop's closing line reaches
        // the file.
        EXPECT_LT(line, LoggedAt("Stopping All Data Streams"));
        EXPECT_LT(LoggedAt("Stopping All Data Streams"), LoggedAt("Stopped after "));
        EXPECT_NE(LogFileText().find("Stopped after "), std::string::npos);

        r.request(*form);
        EXPECT_EQ(form->Count(r.line), 1) << "a closed window takes no second request";
    }
}

// A TCP session holds bytes of its own (its peer's buffers are full) when the desktop session ends; the
// peer then reads, slowly. The application's quit at the session's end keeps the stop's bounded wait, so
// every line counted as sent arrives.
TEST_F(FormShellTest, DesktopSessionEndWaitsForTheSessionsToSendWhatTheyHold)
{
    auto* application = qobject_cast<TApplicationEvents*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    TSlowReader reader;
    // The helper's assertions return only from the helper, so this check is what stops the test if
    // any of them failed.
    ASSERT_NO_FATAL_FAILURE(StartSessionHoldingBytes(reader));
    QObject::connect(form.get(), &TFormMain::closed, [this] { ++closedCount; });

    // The reader now reads, slowly, so the stop's wait can drain what the session holds.
    reader.Go();
    // As the application's quit at the session's end: the quit is seen, then announced.
    SetApplicationTerminating(true);
    emit application->quitEvent();
    SetApplicationTerminating(false);
    EXPECT_EQ(closedCount, 1);
    EXPECT_EQ(form->Count("Pylfex Desktop Session Ending"), 1);
    EXPECT_EQ(form->Count("Stopped after "), 1);

    ASSERT_TRUE(reader.Finish()) << "the peer read to the connection's orderly end";
    const std::int64_t counted = form->Tables.ChannelInfos[1].TotLines;
    const std::vector<std::string> lines = reader.Lines();
    // The reader got exactly as many lines as were counted as sent.
    ASSERT_EQ(static_cast<std::int64_t>(lines.size()), counted);
    // Whole lines, their serial numbers rising (a line the session refused has used its number).
    int previous = 0;
    for (const std::string& line : lines) {
        // Each line is whole: its first token, a space, then 1000 bytes.
        ASSERT_EQ(line.size(), line.find(' ') + 1 + 1000) << line.substr(0, 20);
        // The serial starts after the first character and stoi reads it up to the space.
        const int serial = std::stoi(line.substr(1));
        ASSERT_GT(serial, previous) << line.substr(0, 20);
        previous = serial;
    }
}

// Qt's xcb platform leaves through exit() from inside the event loop when its display goes away; here
// that comes while an external quit's stop waits for a session that cannot send what it holds (its
// peer reads nothing). The program-end stop finishes that stop: the report, with the lines the session
// held and the end dropped, the totals and the counters.
TEST_F(FormShellTest, ExitDuringTheStopsWaitFinishesThatStop)
{
    // The threadsafe style runs the statement in a fresh run of the test binary, so the child's
    // exit leaves this process alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TSlowReader reader; // it reads nothing
            StartSessionHoldingBytes(reader);
            const TExitHook hook(
                [this] {
                    // The hook runs this at the child's exit. It does the program-end stop, then
                    // reports every message from the external quit on, leaving out the channel's
                    // own "Tcp " lines. It also reports whether the serial saved in the ini
                    // matches the one in memory.
                    form->StopAtProgramEnd();
                    // What the end left behind, for the parent to read.
                    std::string report;
                    bool quit = false;
                    for (const auto& logged : form->Logged) {
                        quit = quit || logged.message == "Pylfex External Quit Application";
                        // Once the quit line has been seen, every later message is kept unless it
                        // starts with the channel's name.
                        if (quit && logged.message.find("Tcp ") != 0) {
                            report += logged.message + "\n";
                        }
                    }
                    const QSettings ini(dir.filePath("data/pylfex5.ini"), QSettings::IniFormat);
                    const int saved = ini.value("NET1/NextSerial", -1).toInt();
                    // A saved serial above 1 that equals the serial in memory shows that this
                    // run's counters were written.
                    report += saved > 1 && saved == form->Tables.ChannelInfos[1].NextSerialNr
                                  ? "counters saved\n"
                                  : "counters lost\n";
                    std::cerr << report << std::flush;
                },
                std::chrono::seconds(10));
            QTimer::singleShot(300, [] { std::exit(1); });
            form->WMQuit(); // its stop waits for the session, up to 10 s
            std::cerr << "the stop ended before the exit" << std::endl;
            std::exit(7);
        },
        ::testing::ExitedWithCode(1),
        "Pylfex External Quit Application\nStopping All Data Streams\nPylfex Exit Without Close\n"
        "Lines Sent [^\n]*, Not Delivered [^\n]*\nStopped after [^\n]*, Not Delivered [^\n]*\n"
        "counters saved\n");
}

TEST_F(FormShellTest, ExceptionOutOfAHandlerIsLoggedAndTheProgramGoesOn)
{
    OpenWithChannel();
    // Two handlers throw from the event loop: a standard exception whose text carries padding and
    // a line end, and a plain int.
    QMetaObject::invokeMethod(
        form.get(), [] { throw std::runtime_error("  handler failed \r\n"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(form.get(), [] { throw 42; }, Qt::QueuedConnection);
    ASSERT_TRUE(WaitLogged("General Exception - ", 2));
    // The message is logged trimmed. The int has no text, so it leaves the prefix alone.
    EXPECT_EQ(form->Count("General Exception - handler failed"), 1);
    EXPECT_TRUE(std::any_of(form->Logged.begin(), form->Logged.end(),
                            [](const auto& logged) { return logged.message == "General Exception - "; }));

    // ticks is the fixture's count of timer ticks; it keeps rising after the exceptions.
    const int ticksBefore = ticks;
    EXPECT_TRUE(RunTicks(2));
    EXPECT_GE(ticks, ticksBefore + 2);
    ASSERT_TRUE(waitUntil([this] { return form->InfoLog->toPlainText().contains("handler failed"); }));
}

TEST_F(FormShellTest, FailedStopOnExitKeepsTheWindowOpenUntilAsked)
{
    // Runs once as an Exit and once as an external quit.
    for (const bool external : {false, true}) {
        SCOPED_TRACE(external ? "external quit" : "Exit");
        OpenWithChannel();
        StartStreams();
        // The counters cannot be written: a folder stands where the settings file was.
        ASSERT_TRUE(QFile::remove(dir.filePath("data/pylfex5.ini")));
        ASSERT_TRUE(QDir(dir.path()).mkpath("data/pylfex5.ini"));

        if (external) {
            // An external quit logs the failure and still closes the window.
            form->WMQuit();
            EXPECT_EQ(form->Count("General Exception - "), 1);
            EXPECT_EQ(closedCount, 1) << "an external quit ends the program all the same";
        } else {
            form->doExit->click();
            EXPECT_EQ(form->Count("General Exception - "), 1);
            EXPECT_EQ(form->Count("Stopped after "), 1) << "the closing line is logged all the same";
            // Exit logs the failure and refuses the close, which keeps the window open; a second
            // Exit then closes it.
            EXPECT_EQ(form->Count("Pylfex Close Refused - "), 1);
            EXPECT_EQ(closedCount, 0);
            EXPECT_TRUE(form->isVisible());
            form->doExit->click();
            EXPECT_EQ(closedCount, 1);
        }
        EXPECT_FALSE(form->isVisible());
        // The folder is removed so that the next round can write its settings file.
        ASSERT_TRUE(QDir(dir.filePath("data/pylfex5.ini")).removeRecursively());
    }
}

TEST_F(FormShellTest, HelpFailuresShowInTheStatusBarAndStartEmptiesIt)
{
    OpenWithChannel();
    const struct
    {
        std::string helpFile;
        std::string message;
    } cases[] = {
        {Path("missing/pylfex5.html"), "Help File Not Found: " + Path("missing/pylfex5.html")},
        // The offscreen platform has no browser to hand the page to.
        {Path("data/pylfex5.ini"), "No Browser Opened the Help File: " + Path("data/pylfex5.ini")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.helpFile);
        form->HelpFile = c.helpFile;
        form->doHelp->click();
        EXPECT_EQ(form->Status->currentMessage().toStdString(), c.message);
        // A start clears the status bar, and the stop after it lets the next round start again.
        form->doStart->click();
        EXPECT_TRUE(form->Status->currentMessage().isEmpty());
        form->StopAllStreams();
    }
}

TEST_F(FormShellTest, AboutWindowIsModalAtTheWindowsCornerWithTheBannerFirst)
{
    OpenWithChannel();
    // Moved off the origin so that the position check below means something.
    form->move(120, 80);
    bool checked = false;
    // Fires inside the About box's modal loop, because it is queued before the click.
    QTimer::singleShot(0, [this, &checked] {
        auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        checked = true;
        EXPECT_EQ(box->parent(), form.get());
        EXPECT_EQ(box->pos(), form->pos());
        EXPECT_EQ(box->windowTitle(), "About Pylfex");
        EXPECT_EQ(box->TextInfo->toPlainText().split('\n').front(),
                  "Pylfex5 Data Stream Generator - Release 5.2 - 25th July 2022");
        EXPECT_GT(box->TextInfo->document()->blockCount(), 2) << "notice and contact lines follow";
        EXPECT_TRUE(box->OKButton->isDefault());
        EXPECT_FALSE(box->ImageTarvelo->pixmap().isNull());
        box->OKButton->click();
    });
    form->doAbout->click();
    EXPECT_TRUE(checked);
    // The box is deleted after its modal loop, so no child of that type remains.
    EXPECT_TRUE(form->findChildren<TAboutBox*>().isEmpty()) << "freed after its modal loop";
}

TEST_F(FormShellTest, StatusLabelShowsBothLinesWithoutClippingTheButtons)
{
    OpenWithChannel();
    StartStreams();
    ASSERT_TRUE(waitUntil([this] { return form->LabelLines->text().startsWith("Running for "); }));
    // Long texts at the limits of a running line and a stopped line.
    const QString texts[] = {
        QStringLiteral("Running for 12345:59:59, Current Streams 20000, Maximum Streams 20000\r\n"
                       "Total Lines 123,456,789,012"),
        QStringLiteral("Stopped after 12345:59:59, Maximum Streams 20000, Total Lines Sent 123,456,789,012"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        form->LabelLines->setText(text);
        // At its width, the label is tall enough for the wrapped text.
        EXPECT_LE(form->LabelLines->heightForWidth(form->LabelLines->width()), form->LabelLines->height());
    }
    const QRect panel = form->Panel1->rect();
    // The controls are listed in their left-to-right order on the panel.
    QWidget* controls[] = {form->doStart, form->doStop,    form->LabelLines, form->doStatus, form->doHelp,
                           form->doAbout, form->doHide,    form->doSetings,  form->doExit};
    int right = 0;
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_TRUE(panel.contains(control->geometry())) << "not cut by the panel";
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            // Each button is at least as tall as it asks to be and wider than its caption.
            EXPECT_GE(button->height(), button->sizeHint().height());
            EXPECT_LT(button->fontMetrics().horizontalAdvance(button->text()), button->width());
        }
        // Each control starts to the right of the previous control's right edge.
        EXPECT_GT(control->x(), right) << "no overlap with the control on its left";
        right = control->geometry().right();
    }
    EXPECT_LE(right, 990) << "the design's width still holds them all";
}

} // namespace
