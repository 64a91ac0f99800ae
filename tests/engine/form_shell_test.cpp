#include "engine/about_box.h"
#include "platform/desktop/application_events.h"
#include "streams_fixture.h"
#include "streams_peers.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <functional>
#include <stdexcept>

namespace {

// The main window with a UDP channel to a receiver of the test's own, logging to a file.
class FormShellTest : public StreamsTest
{
protected:
    void OpenWithChannel()
    {
        form.reset();
        for (const QString& name : QDir(dir.filePath("logs")).entryList(QDir::Files)) {
            QFile::remove(dir.filePath("logs/" + name));
        }
        TNetworkRow udp("Udp", "UDP Client", "Text");
        udp.RemotePort = receiver.Port();
        WriteSettings("LogFileEnabled_Checked=True\r\nLogFileDir_Text=" + Path("logs") + "\r\n",
                      {{"Text", "Simple Text", "line", "False"}}, {udp});
        Open();
        closedCount = 0;
        QObject::connect(form.get(), &TFormMain::closed, [this] { ++closedCount; });
    }

    void StartStreams()
    {
        receiver.Datagrams.clear();
        form->doStart->click();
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
        for (std::size_t i = 0; i < form->Logged.size(); ++i) {
            if (form->Logged[i].message.find(text) != std::string::npos) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    TUdpReceiver receiver;
    int closedCount = 0;
};

TEST_F(FormShellTest, TrayClicksMenuAndMinimizeHideAndRestoreTheWindowInPlace)
{
    OpenWithChannel();
    form->SystemTrayAvailable = [] { return true; };
    const QRect place = form->geometry();
    ASSERT_EQ(form->Count("Pylfex Restored"), 1) << "the start-up shows the window";

    form->mPylfex->trigger();
    EXPECT_EQ(form->Count("Pylfex Restored"), 1) << "Open Pylfex on the visible window does nothing";

    emit form->TrayIcon->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Count("Pylfex Minimised"), 1);
    emit form->TrayIcon->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Count("Pylfex Restored"), 2);
    EXPECT_EQ(form->geometry(), place);

    form->doHide->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Count("Pylfex Minimised"), 2);
    form->mPylfex->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Count("Pylfex Restored"), 3);

    form->showMinimized();
    ASSERT_TRUE(waitUntil([this] { return !form->isVisible(); }));
    EXPECT_EQ(form->Count("Pylfex Minimised"), 3);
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
    form->SystemTrayAvailable = [] { return false; };

    form->doHide->click();
    ASSERT_TRUE(WaitLogged("Pylfex Minimised"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isMinimized());
    EXPECT_TRUE(RunTicks(2));
    EXPECT_EQ(form->Count("Pylfex Minimised"), 1);

    form->mPylfex->trigger();
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EQ(form->Count("Pylfex Restored"), 2);
}

TEST_F(FormShellTest, ExitStopsRunningStreamsClosesTheLogFileAndEnds)
{
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "running" : "stopped");
        OpenWithChannel();
        if (running) {
            StartStreams();
        }
        form->AddInfoLog(0, 2, "last line before the exit");
        form->doExit->click();

        EXPECT_EQ(closedCount, 1);
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(form->MainTimer->isActive());
        EXPECT_FALSE(form->StreamsRunning);
        const std::string file = LogFileText();
        EXPECT_NE(file.find("last line before the exit"), std::string::npos) << "the file is closed";
        EXPECT_EQ(file.find("Stopping All Data Streams") != std::string::npos, running);
        if (running) {
            const int stopping = LoggedAt("Stopping All Data Streams");
            EXPECT_LT(stopping, LoggedAt("Lines Sent "));
            EXPECT_LT(LoggedAt("Lines Sent "), LoggedAt("Stopped after "));
            EXPECT_NE(file.find("Stopped after "), std::string::npos);
        }
    }
}

TEST_F(FormShellTest, SessionEndAndExternalQuitLogTheirLineThenCloseThroughTheStop)
{
    auto* application = qobject_cast<TApplicationEvents*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    const struct
    {
        const char* line;
        std::function<void(TFormMain&)> request;
    } requests[] = {
        {"Pylfex Windows About to Close Down", [](TFormMain& f) { f.WMQueryEndSession(); }},
        {"Pylfex Windows Closing Down", [application](TFormMain&) { emit application->quitEvent(); }},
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
        EXPECT_LT(line, LoggedAt("Stopping All Data Streams"));
        EXPECT_LT(LoggedAt("Stopping All Data Streams"), LoggedAt("Stopped after "));
        EXPECT_NE(LogFileText().find("Stopped after "), std::string::npos);

        r.request(*form);
        EXPECT_EQ(form->Count(r.line), 1) << "a closed window takes no second request";
    }
}

TEST_F(FormShellTest, ExceptionOutOfAHandlerIsLoggedAndTheProgramGoesOn)
{
    OpenWithChannel();
    QMetaObject::invokeMethod(
        form.get(), [] { throw std::runtime_error("  handler failed \r\n"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(form.get(), [] { throw 42; }, Qt::QueuedConnection);
    ASSERT_TRUE(WaitLogged("General Exception - ", 2));
    EXPECT_EQ(form->Count("General Exception - handler failed"), 1);
    EXPECT_TRUE(std::any_of(form->Logged.begin(), form->Logged.end(),
                            [](const auto& logged) { return logged.message == "General Exception - "; }));

    const int ticksBefore = ticks;
    EXPECT_TRUE(RunTicks(2));
    EXPECT_GE(ticks, ticksBefore + 2);
    ASSERT_TRUE(waitUntil([this] { return form->InfoLog->toPlainText().contains("handler failed"); }));
}

TEST_F(FormShellTest, FailedStopOnExitKeepsTheWindowOpenUntilAsked)
{
    for (const bool external : {false, true}) {
        SCOPED_TRACE(external ? "external quit" : "Exit");
        OpenWithChannel();
        StartStreams();
        // The counters cannot be written: a folder stands where the settings file was.
        ASSERT_TRUE(QFile::remove(dir.filePath("data/pylfex5.ini")));
        ASSERT_TRUE(QDir(dir.path()).mkpath("data/pylfex5.ini"));

        if (external) {
            form->WMQuit();
            EXPECT_EQ(form->Count("General Exception - "), 1);
            EXPECT_EQ(closedCount, 1) << "an external quit ends the program all the same";
        } else {
            form->doExit->click();
            EXPECT_EQ(form->Count("General Exception - "), 1);
            EXPECT_EQ(form->Count("Stopped after "), 0);
            EXPECT_EQ(closedCount, 0);
            EXPECT_TRUE(form->isVisible());
            form->doExit->click();
            EXPECT_EQ(closedCount, 1);
        }
        EXPECT_FALSE(form->isVisible());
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
        form->doStart->click();
        EXPECT_TRUE(form->Status->currentMessage().isEmpty());
        form->StopAllStreams();
    }
}

TEST_F(FormShellTest, AboutWindowIsModalAtTheWindowsCornerWithTheBannerFirst)
{
    OpenWithChannel();
    form->move(120, 80);
    bool checked = false;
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
    EXPECT_TRUE(form->findChildren<TAboutBox*>().isEmpty()) << "freed after its modal loop";
}

TEST_F(FormShellTest, StatusLabelShowsBothLinesWithoutClippingTheButtons)
{
    OpenWithChannel();
    StartStreams();
    ASSERT_TRUE(waitUntil([this] { return form->LabelLines->text().startsWith("Running for "); }));
    const QString texts[] = {
        QStringLiteral("Running for 12345:59:59, Current Streams 20000, Maximum Streams 20000\r\n"
                       "Total Lines 123,456,789,012"),
        QStringLiteral("Stopped after 12345:59:59, Maximum Streams 20000, Total Lines Sent 123,456,789,012"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        form->LabelLines->setText(text);
        EXPECT_LE(form->LabelLines->heightForWidth(form->LabelLines->width()), form->LabelLines->height());
    }
    const QRect panel = form->Panel1->rect();
    QWidget* controls[] = {form->doStart, form->doStop,    form->LabelLines, form->doStatus, form->doHelp,
                           form->doAbout, form->doHide,    form->doSetings,  form->doExit};
    int right = 0;
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_TRUE(panel.contains(control->geometry())) << "not cut by the panel";
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            EXPECT_GE(button->height(), button->sizeHint().height());
            EXPECT_LT(button->fontMetrics().horizontalAdvance(button->text()), button->width());
        }
        EXPECT_GT(control->x(), right) << "no overlap with the control on its left";
        right = control->geometry().right();
    }
    EXPECT_LE(right, 990) << "the design's width still holds them all";
}

} // namespace
