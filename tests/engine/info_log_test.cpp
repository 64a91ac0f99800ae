/*
 * Tests the information log: how a line is formed for each kind, which channels get a name prefix,
 * the day file it writes, and the memo it shows. The file tests cover creating with one header,
 * appending, sharing between two writers, ownership under root, refusing what is not a plain file,
 * and keeping the folder found when the settings were read. The memo tests cover pending text
 * shown as one block at FlushInfoLog, cutting at the size limit, service mode, and two threads
 * logging at once. The fixed Stamp and the pinned long time format make every expected date, time
 * and file name exact.
 */
#include "engine/channel_table.h"
#include "engine/info_log.h"
#include "platform/locale_formats.h"
#include "platform/unique_fd.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Every expected file name, header and timestamp below is derived from this one instant.
const TDateTime Stamp = EncodeDateTime(2022, 7, 25, 13, 5, 9);
const char* const DayFile = "pylfex-2022-07-25.txt";
// A newly created day file starts with this text. Whole-file comparisons are this header plus the
// logged lines, so a second header would show up as a mismatch.
const std::string Header = "Pylfex5 Information Log: Created at 25-Jul-2022 13:05:09\r\n\r\n";

class InfoLogTest : public ::testing::Test
{
protected:
    // The format settings are shared by the whole process, so SetUp saves them before pinning
    // LongTimeFormat. TearDown puts them back so later tests see what they had. With the pinned
    // format, lkLongTime lines read "13:05:09".
    void SetUp() override
    {
        saved = FormatSettings();
        TFormatSettings settings;
        settings.LongTimeFormat = "hh:nn:ss";
        SetFormatSettings(settings);
    }
    void TearDown() override { SetFormatSettings(saved); }

    std::string LogDir() const { return dir.path().toStdString(); }
    std::string DayFilePath() const { return dir.filePath(DayFile).toStdString(); }

    // A file that cannot be opened yields "<no file>" rather than an empty string, so a missing
    // file can never match an expected empty log.
    std::string FileText() const
    {
        QFile file(dir.filePath(DayFile));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<no file>");
    }

    static std::string MemoText(const QPlainTextEdit& memo) { return memo.toPlainText().toStdString(); }

    TFormatSettings saved;
    // Each test gets its own temporary log folder, which is removed with the fixture.
    QTemporaryDir dir;
};

// lkPlain gives the bare text and lkDateTime puts date and time first. Any other kind, 7 or -1
// here, keeps the prefix but adds no time. Every form ends with CR LF.
TEST_F(InfoLogTest, LineFormsByKind)
{
    EXPECT_EQ(FormatInfoLogLine(lkPlain, "", "Banner", Stamp), "Banner\r\n");
    EXPECT_EQ(FormatInfoLogLine(lkDateTime, "", "Started", Stamp), "25-Jul-2022 13:05:09 Started\r\n");
    EXPECT_EQ(FormatInfoLogLine(lkLongTime, "Chan: ", "Bound", Stamp), "13:05:09 Chan: Bound\r\n");
    EXPECT_EQ(FormatInfoLogLine(7, "Chan: ", "Odd kind", Stamp), "Chan: Odd kind\r\n");
    EXPECT_EQ(FormatInfoLogLine(-1, "", "Negative kind", Stamp), "Negative kind\r\n");
}

// Channels count from 1, and TotChannels, not the vector's size, bounds them. Index 3 has a name
// in ChannelInfos but lies beyond TotChannels = 2, so it gets no prefix, just like 0, -1 and 1000.
TEST(InfoLogPrefix, OnlyLoadedChannelsGetTheirName)
{
    TChannelTables tables;
    tables.ChannelInfos.resize(4);
    tables.ChannelInfos[1].ChanName = "First";
    tables.ChannelInfos[2].ChanName = "Second";
    tables.ChannelInfos[3].ChanName = "Beyond the count";
    tables.TotChannels = 2;
    EXPECT_EQ(ChannelPrefix(tables, 1), "First: ");
    EXPECT_EQ(ChannelPrefix(tables, 2), "Second: ");
    for (const std::int32_t index : {0, -1, 3, 1000}) {
        EXPECT_EQ(ChannelPrefix(tables, index), "") << index;
    }
}

TEST_F(InfoLogTest, NewDayFileGetsHeaderAndExistingFileIsAppended)
{
    {
        TInfoLog log(nullptr, false);
        log.SetFileOptions(true, LogDir());
        log.AddInfoLog("", lkPlain, "first", Stamp);
        EXPECT_EQ(log.LogFileName(), DayFilePath());
        log.AddInfoLog("A: ", lkLongTime, "second", Stamp);
        log.CloseInfoLog();
        EXPECT_EQ(FileText(), Header + "first\r\n13:05:09 A: second\r\n");
        // After CloseInfoLog the next line opens the file again and appends to it without a second
        // header.
        log.AddInfoLog("", lkPlain, "after close", Stamp);
    }
    TInfoLog later(nullptr, false);
    // The trailing slash still names the same day file, so the second run appends instead of
    // starting a new file.
    later.SetFileOptions(true, LogDir() + "/");
    later.AddInfoLog("", lkPlain, "next run", Stamp);
    later.CloseInfoLog();
    EXPECT_EQ(FileText(), Header + "first\r\n13:05:09 A: second\r\nafter close\r\nnext run\r\n");
}

// Two generators whose log folders are one (the service and a desktop program, say): every line of both
// stays, and the file gets one header.
TEST_F(InfoLogTest, WritersSharingTheFileKeepEachOthersLines)
{
    // The expected order shows that each log's lines reach the file when that log closes. The
    // second log closes first, so "second 1" lands right after the header, ahead of both lines of
    // the first log.
    TInfoLog first(nullptr, false);
    TInfoLog second(nullptr, false);
    first.SetFileOptions(true, LogDir());
    second.SetFileOptions(true, LogDir());
    first.AddInfoLog("", lkPlain, "first 1", Stamp);
    second.AddInfoLog("", lkPlain, "second 1", Stamp);
    first.AddInfoLog("", lkPlain, "first 2", Stamp);
    second.CloseInfoLog();
    first.CloseInfoLog();
    // A log that was closed opens the shared file again on its next line and appends to it.
    second.AddInfoLog("", lkPlain, "second 2", Stamp);
    second.CloseInfoLog();
    EXPECT_EQ(FileText(), Header + "second 1\r\nfirst 1\r\nfirst 2\r\nsecond 2\r\n");
}

// A run as root that makes the day's file in another user's folder gives it to that folder's owner, so
// that the user's own runs go on writing it; a file that was there, or one in root's folder, stays as it is.
TEST_F(InfoLogTest, ARootRunGivesTheFileItMakesToTheFoldersOwner)
{
    // Only root can hand a file to another owner, so the test skips for any other user.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root makes files for another user";
    }
    // Any id other than root's will do here: it marks the folder whose owner the new file must
    // take.
    constexpr uid_t Nobody = 65534;
    constexpr gid_t NoGroup = 65534;
    const struct
    {
        const char* folder;
        bool usersFolder;
        bool fileThere;
        uid_t owner;
        gid_t group;
    } cases[] = {
        {"user", true, false, Nobody, NoGroup},
        {"user-file-there", true, true, 0, 0},
        {"root", false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        ASSERT_TRUE(QDir(dir.path()).mkdir(c.folder));
        const std::string folder = dir.filePath(c.folder).toStdString();
        const std::string name = folder + "/" + DayFile;
        // This process runs as root, so a file it creates here is owned by 0:0, which is the owner
        // this case expects to survive.
        if (c.fileThere) {
            QFile file(QString::fromStdString(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // The folder is handed over only after the pre-made file exists, so that file stays
        // root's.
        if (c.usersFolder) {
            ASSERT_EQ(::chown(folder.c_str(), Nobody, NoGroup), 0);
        }
        TInfoLog log(nullptr, false);
        log.SetFileOptions(true, folder);
        log.AddInfoLog("", lkPlain, "line", Stamp);
        log.CloseInfoLog();
        struct stat info
        {
        };
        ASSERT_EQ(::stat(name.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.owner);
        EXPECT_EQ(info.st_gid, c.group);
    }
}

TEST_F(InfoLogTest, FolderThatCannotBeWrittenReportsOnceAndStopsTrying)
{
    QPlainTextEdit memo;
    TInfoLog log(&memo, false);
    const std::string missing = LogDir() + "/missing";
    const std::string name = missing + "/" + DayFile;
    log.SetFileOptions(true, missing);
    log.AddInfoLog("", lkPlain, "one", Stamp);
    log.AddInfoLog("", lkPlain, "two", Stamp);

    EXPECT_FALSE(log.FileEnabled());
    // The failure to open reaches the memo at once, before any flush, and FileEnabled is already
    // false.
    const std::string direct = MemoText(memo);
    EXPECT_EQ(direct.rfind("Failed to Open Info Log File: " + name + " - ", 0), 0u) << direct;
    EXPECT_NE(direct.find("No such file or directory"), std::string::npos) << direct;

    // The memo is cleared so that only what FlushInfoLog delivers is checked.
    memo.clear();
    log.FlushInfoLog();
    const std::string lines = MemoText(memo);
    EXPECT_EQ(lines.rfind("13:05:09 Unexpected Exception Creating File: " + name + " - ", 0), 0u) << lines;
    EXPECT_NE(lines.find("\none\ntwo"), std::string::npos) << lines;
    // The search for a second "Unexpected" starts just past the first one, so one failure message
    // is allowed and a retry for line "two" is not.
    EXPECT_EQ(lines.find("Unexpected", lines.find("Unexpected") + 1), std::string::npos)
        << "no second attempt";
    EXPECT_FALSE(QDir(QString::fromStdString(missing)).exists()) << "the log does not create its folder";

    // Reading the settings again brings the next attempt.
    ASSERT_TRUE(QDir(dir.path()).mkdir("missing"));
    // Calling SetFileOptions again clears the failed state. Lines "one" and "two" were never
    // written, so the new file holds the header and "three" only.
    log.SetFileOptions(true, missing);
    log.AddInfoLog("", lkPlain, "three", Stamp);
    log.CloseInfoLog();
    QFile file(QString::fromStdString(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), Header + "three\r\n");
}

// The log folder is found when the settings are read and kept until they are read again: a link on the way
// turned meanwhile does not split the run's log, also across the once-a-minute close.
TEST_F(InfoLogTest, TheLogFolderFoundAtTheReadingOfTheSettingsKeepsTheRunsLog)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("A"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("B"));
    ASSERT_TRUE(QFile::link("A", dir.filePath("cur")));
    // The new link is made under another name and renamed over "cur", so "cur" switches from A to
    // B in one step and never goes missing.
    const auto turn = [this](const char* to) {
        ASSERT_TRUE(QFile::link(to, dir.filePath("cur.new")));
        ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("cur.new")), QFile::encodeName(dir.filePath("cur"))), 0);
    };
    const auto logIn = [this](const char* folder) {
        QFile file(dir.filePath(folder) + "/" + DayFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<no file>");
    };
    TInfoLog log(nullptr, false);
    log.SetFileOptions(true, dir.filePath("cur").toStdString());
    log.AddInfoLog("", lkPlain, "first", Stamp);
    // The log names the folder that the link resolved to, A, rather than the link.
    EXPECT_EQ(log.LogFileName(), dir.filePath("A").toStdString() + "/" + DayFile) << "named where it is";
    ASSERT_NO_FATAL_FAILURE(turn("B"));
    // Closing and logging again after the turn still writes to A, because the folder is resolved
    // only in SetFileOptions.
    log.CloseInfoLog();
    log.AddInfoLog("", lkPlain, "after the turn", Stamp);
    log.SetFileOptions(true, dir.filePath("cur").toStdString());
    log.AddInfoLog("", lkPlain, "read again", Stamp);
    log.CloseInfoLog();
    EXPECT_EQ(logIn("A"), Header + "first\r\nafter the turn\r\n");
    EXPECT_EQ(logIn("B"), Header + "read again\r\n");
}

// Only a plain file is the day's log: a link planted under its name is not followed, a FIFO is not waited
// on (a reader or none), and the reason, in the system's words where the system refused, is logged.
TEST_F(InfoLogTest, ADayFileThatIsNoPlainFileIsNotUsedAndSaysWhy)
{
    // This file is the link's target. Its content, rewritten to "kept\n" in every case, is checked
    // afterwards to show that nothing was written through the link.
    const std::string elsewhere = dir.filePath("elsewhere.txt").toStdString();
    const struct
    {
        const char* planted;
        std::string reason;
    } cases[] = {
        {"folder", "Is a directory [21]"},
        {"link", "Not a Plain File (a Link Is Not Followed)"},
        {"FIFO", "Not a Plain File"},
        {"FIFO with a reader", "Not a Plain File"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planted);
        const std::string planted = c.planted;
        const QByteArray dayFile = QFile::encodeName(dir.filePath(DayFile));
        {
            QFile file(QString::fromStdString(elsewhere));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("kept\n");
        }
        if (planted == "folder") {
            ASSERT_EQ(::mkdir(dayFile.constData(), 0755), 0);
        } else if (planted == "link") {
            ASSERT_EQ(::symlink(elsewhere.c_str(), dayFile.constData()), 0);
        } else {
            ASSERT_EQ(::mkfifo(dayFile.constData(), 0644), 0);
        }
        // Only the reader case opens the FIFO's read end, without blocking. A writer could then
        // open the FIFO at once, whereas with no reader a blocking open for writing would wait.
        const TUniqueFd reader(planted == "FIFO with a reader" ? ::open(dayFile.constData(), O_RDONLY | O_NONBLOCK)
                                                              : -1);
        QPlainTextEdit memo;
        TInfoLog log(&memo, false);
        log.SetFileOptions(true, LogDir());
        // On the main thread's behalf, bounded: a log that waits on the FIFO fails here instead of hanging.
        std::future<void> logged =
            std::async(std::launch::async, [&log] { log.AddInfoLog("", lkPlain, "line", Stamp); });
        // On a timeout, opening the read end releases a writer that is stuck opening the FIFO. The
        // future's destructor waits for the async call, so without this the test would hang
        // instead of failing.
        if (logged.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            const TUniqueFd unblock(::open(dayFile.constData(), O_RDONLY | O_NONBLOCK));
            FAIL() << "the log waits on what is planted";
        }
        // The line was logged on the worker thread. Processing events here lets anything that call
        // posted to the main thread arrive before the flush.
        QCoreApplication::processEvents();
        log.FlushInfoLog();
        EXPECT_FALSE(log.FileEnabled());
        // The reason appears twice: once in the immediate open failure and once in the timestamped
        // line the flush shows, ahead of the pending "line".
        EXPECT_EQ(MemoText(memo), "Failed to Open Info Log File: " + DayFilePath() + " - " + c.reason +
                                      "\n13:05:09 Unexpected Exception Opening File: " + DayFilePath() + " - " +
                                      c.reason + "\nline");
        QFile file(QString::fromStdString(elsewhere));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "kept\n");
        // A read of 0 (no writer left) or -1 (nothing to read without blocking) shows that no byte
        // went into the FIFO.
        if (reader.IsOpen()) {
            char byte = 0;
            EXPECT_LE(::read(reader.Get(), &byte, 1), 0) << "nothing went into the FIFO";
        }
        // Whatever was planted is removed, with rmdir for the folder and remove for the link or
        // FIFO, so the next case can plant under the same name.
        ASSERT_TRUE(QFileInfo(dir.filePath(DayFile)).isDir() ? QDir(dir.path()).rmdir(DayFile)
                                                               : QFile::remove(dir.filePath(DayFile)));
    }
}

// Lines wait until FlushInfoLog, and DisplayDue reports whether any are waiting. The flush appends
// them as one block, and the memo shows the lines joined by a newline, without CR LF.
TEST_F(InfoLogTest, MemoGetsPendingTextAsOneBlock)
{
    QPlainTextEdit memo;
    TInfoLog log(&memo, false);
    EXPECT_FALSE(log.DisplayDue());
    log.AddInfoLog("", lkPlain, "a", Stamp);
    log.AddInfoLog("", lkPlain, "b", Stamp);
    EXPECT_TRUE(log.DisplayDue());
    EXPECT_EQ(MemoText(memo), "");
    log.FlushInfoLog();
    EXPECT_FALSE(log.DisplayDue());
    EXPECT_EQ(MemoText(memo), "a\nb");
    EXPECT_EQ(log.MemoLen(), 4);
    log.AddInfoLog("", lkPlain, "c", Stamp);
    log.FlushInfoLog();
    EXPECT_EQ(MemoText(memo), "a\nb\nc");
    EXPECT_EQ(log.MemoLen(), 5);
}

// Lines of 98 characters, each but the last followed by CR LF: the log adds the last line end.
std::string Block(int lines, char fill)
{
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += std::string(98, fill) + "\r\n";
    }
    return text.substr(0, text.size() - 2);
}

TEST_F(InfoLogTest, MemoIsCutAtALineStartWhenTheLimitIsReached)
{
    QPlainTextEdit memo;
    TInfoLog log(&memo, false);
    // 1990 lines of 100 bytes: MemoLen 198998.
    log.AddInfoLog("", lkPlain, Block(1990, 'x'), Stamp);
    log.FlushInfoLog();
    ASSERT_EQ(log.MemoLen(), 198998);

    // 1002 more bytes make the sum 200000, which is not below the limit: the head is cut at the first
    // line end from character 178998 on, and the memo then begins with an empty line.
    log.AddInfoLog("", lkPlain, std::string(1000, 'y'), Stamp);
    log.FlushInfoLog();
    EXPECT_EQ(log.MemoLen(), 1002 + 20002 - 1);
    const QStringList lines = memo.toPlainText().split('\n');
    // Splitting on newline yields the empty first line, the 200 kept "x" lines, and the "y" line.
    ASSERT_EQ(lines.size(), 1 + 200 + 1);
    EXPECT_EQ(lines.front(), "");
    EXPECT_EQ(lines[1], QString(98, 'x'));
    EXPECT_EQ(lines.back(), QString(1000, 'y'));
}

TEST_F(InfoLogTest, PendingTextNearTheLimitReplacesTheMemo)
{
    QPlainTextEdit memo;
    TInfoLog log(&memo, false);
    log.AddInfoLog("", lkPlain, Block(300, 'x'), Stamp);
    log.FlushInfoLog();
    // 178000 bytes: InfoLogMax - 20000 - 2000, so nothing of the memo is kept.
    const std::string big = std::string(177998, 'z');
    log.AddInfoLog("", lkPlain, big, Stamp);
    log.FlushInfoLog();
    // None of the earlier 300 "x" lines survive: the memo is exactly the new text.
    EXPECT_EQ(MemoText(memo), big);
    EXPECT_EQ(log.MemoLen(), 178000);
}

TEST_F(InfoLogTest, AFloodKeepsOnlyTheLastLinesInTheMemoButEveryLineInTheFile)
{
    QPlainTextEdit memo;
    TInfoLog log(&memo, false);
    log.SetFileOptions(true, LogDir());
    // Numbered lines of 101 bytes with their CR LF, 3 MB in one block: the limit falls inside line 28019.
    std::string flood;
    for (int i = 0; i < 30000; ++i) {
        std::string line = std::to_string(i);
        line.resize(99, '.');
        log.AddInfoLog("", lkPlain, line, Stamp);
        flood += line + "\r\n";
    }
    log.FlushInfoLog();
    const std::string kept = MemoText(memo);
    EXPECT_TRUE(kept.starts_with("28020.")) << kept.substr(0, 100);
    EXPECT_TRUE(kept.ends_with("\n29999" + std::string(94, '.')));
    EXPECT_EQ(memo.blockCount(), 1980);
    EXPECT_EQ(log.MemoLen(), 1980 * 101);

    // One line longer than the limit keeps its end.
    log.AddInfoLog("", lkPlain, std::string(150000, 'a') + std::string(150000, 'b'), Stamp);
    log.FlushInfoLog();
    // The kept tail is 49998 + 150000 = 199998 characters, which makes 200000 bytes with the
    // line's CR LF, the same limit the cut tests reach.
    EXPECT_EQ(MemoText(memo), std::string(50000 - 2, 'a') + std::string(150000, 'b'));
    log.CloseInfoLog();
    // The file is not trimmed: it holds every flood line and the whole 300000-character line.
    EXPECT_EQ(FileText(), Header + flood + std::string(150000, 'a') + std::string(150000, 'b') + "\r\n");
}

TEST_F(InfoLogTest, ServiceModeFeedsTheFileButNotTheMemo)
{
    QPlainTextEdit memo(QStringLiteral("InfoLog"));
    // In service mode the memo keeps its starting text and DisplayDue stays false, while the file
    // still gets every line.
    TInfoLog log(&memo, true);
    log.SetFileOptions(true, LogDir());
    log.AddInfoLog("", lkPlain, "service line", Stamp);
    log.FlushInfoLog();
    EXPECT_FALSE(log.DisplayDue());
    log.CloseInfoLog();
    EXPECT_EQ(MemoText(memo), "InfoLog");
    EXPECT_EQ(FileText(), Header + "service line\r\n");
}

TEST_F(InfoLogTest, AnotherThreadMayLogAndCloseWhileTheMainThreadLogs)
{
    QPlainTextEdit memo;
    TInfoLog log(&memo, false);
    log.SetFileOptions(true, LogDir());
    constexpr int Lines = 2000;
    // The worker thread logs and closes the file every 100 lines, while the main thread logs and
    // flushes the memo every 300. Every line must come through whole, both in the file and in the
    // memo.
    std::thread service([&log] {
        for (int i = 0; i < Lines; ++i) {
            log.AddInfoLog("", lkPlain, "service " + std::to_string(i), Stamp);
            if (i % 100 == 0) {
                log.CloseInfoLog();
            }
        }
    });
    for (int i = 0; i < Lines; ++i) {
        log.AddInfoLog("", lkPlain, "main " + std::to_string(i), Stamp);
        if (i % 300 == 0) {
            log.FlushInfoLog();
        }
    }
    service.join();
    log.FlushInfoLog();
    log.CloseInfoLog();

    const std::string text = FileText();
    ASSERT_EQ(text.rfind(Header, 0), 0u);
    const QStringList fileLines = QString::fromStdString(text.substr(Header.size())).split("\r\n");
    // The final CR LF leaves one empty entry after the split, hence the +1.
    ASSERT_EQ(fileLines.size(), 2 * Lines + 1);
    for (const QString& line : fileLines.mid(0, 2 * Lines)) {
        ASSERT_TRUE(line.startsWith("main ") || line.startsWith("service ")) << line.toStdString();
    }
    EXPECT_EQ(memo.toPlainText().split('\n').size(), 2 * Lines);
}

} // namespace
