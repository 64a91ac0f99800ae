/*
 * Checks TestFolderWritable, which creates a missing folder along with its parents, writes a test
 * file into it and removes that file. It returns whether this worked and fills an error text. That
 * text starts with "(path) " or "(write) " to name the failing step, or has no prefix when the
 * folder refuses new files. The test file's name comes from the tick source, which the last test
 * pins through SetTickSource.
 */
#include "helpers/folder_writable.h"
#include "helpers/tick_targets.h"

#include <QDir>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::string InFolder(const QTemporaryDir& folder, const char* name)
{
    return folder.filePath(name).toStdString();
}

bool FolderIsEmpty(const std::string& path)
{
    return QDir(QString::fromStdString(path)).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

TEST(TestFolderWritable, TextsThatNameNoFolderAreRefused)
{
    // An empty text, relative paths and a bare drive letter name no folder.
    for (const char* dir : {"", "a/", "C:", "data", "data\\logs"}) {
        std::string errText = "stale";
        EXPECT_FALSE(TestFolderWritable(dir, errText)) << dir;
        EXPECT_EQ(errText, "No Path or Drive Specified") << dir;
    }
    // However short, an absolute path names a folder: the root itself is tested like any other.
    for (const char* dir : {"/", "/."}) {
        std::string errText;
        const bool writable = TestFolderWritable(dir, errText);
        EXPECT_NE(errText, "No Path or Drive Specified") << dir;
        // Whether the root passes depends on the rights the test runs with, so the expectation
        // follows access() on "/".
        EXPECT_EQ(writable, ::access("/", W_OK) == 0) << dir << ": " << errText;
    }
}

TEST(TestFolderWritable, MissingFolderIsCreatedWithItsParentsAndLeftWithoutTestFile)
{
    QTemporaryDir folder;
    const std::string dir = InFolder(folder, "a/b/c");
    std::string errText = "stale";

    EXPECT_TRUE(TestFolderWritable(dir, errText));

    EXPECT_EQ(errText, "");
    EXPECT_TRUE(QDir(QString::fromStdString(dir)).exists());
    EXPECT_TRUE(FolderIsEmpty(dir));
    std::string again;
    // A trailing slash names the same folder, and a second run also leaves it empty.
    EXPECT_TRUE(TestFolderWritable(dir + "/", again));
    EXPECT_TRUE(FolderIsEmpty(dir));
}

TEST(TestFolderWritable, FolderThatCannotBeMadeGivesPathError)
{
    QTemporaryDir folder;
    std::ofstream(InFolder(folder, "file.txt")) << "in the way";
    std::string errText;

    EXPECT_FALSE(TestFolderWritable(InFolder(folder, "file.txt/sub"), errText));

    EXPECT_TRUE(errText.starts_with("(path) ")) << errText;
    EXPECT_TRUE(errText.ends_with("]")) << errText;
}

TEST(TestFolderWritable, FolderThatRefusesFilesGivesSystemErrorAlone)
{
    // sysfs refuses new files even to root.
    if (!QDir("/sys").exists()) {
        GTEST_SKIP() << "no /sys on this machine";
    }
    std::string errText;

    EXPECT_FALSE(TestFolderWritable("/sys", errText));

    EXPECT_FALSE(errText.empty());
    EXPECT_NE(errText.front(), '(') << errText;
    EXPECT_TRUE(errText.ends_with("]")) << errText;
}

TEST(TestFolderWritable, ShortWriteGivesWriteErrorAndRemovesTheFile)
{
    QTemporaryDir folder;
    const std::string dir = InFolder(folder, "logs");
    std::string errText;
    // A file size limit below 200 bytes makes the write stop half-way, as a full medium would.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that going past the limit makes the write come back short instead of
    // ending the process.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    const bool writable = TestFolderWritable(dir, errText);

    // The limit and the signal handler are restored straight after the call, before the checks, so
    // later tests write normally.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);
    EXPECT_FALSE(writable);
    EXPECT_TRUE(errText.starts_with("(write) ")) << errText;
    // The half-written file is removed, which leaves the new folder empty.
    EXPECT_TRUE(FolderIsEmpty(dir));
}

std::uint32_t FixedTick()
{
    return 1234567890;
}

// A file of the test's name form is a user's: the test takes another name, follows no link planted
// there, and removes only the file it made.
TEST(TestFolderWritable, AFileUnderTheTestNameStaysAndAnotherNameIsTaken)
{
    QTemporaryDir folder;
    const std::string dir = InFolder(folder, "shared");
    const std::string victim = InFolder(folder, "victim.txt");
    std::ofstream(victim) << "keep me";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
    SetTickSource(FixedTick);
    // The tick count 1234567890 names the first test file T1234567.tmp.
    const std::string testFile = dir + "/T1234567.tmp";
    // The test file's name is taken first by a plain file and then by a link to victim.txt. Each
    // is unlinked at the end of its pass so the next one can be planted.
    for (const bool plantLink : {false, true}) {
        SCOPED_TRACE(plantLink ? "a link" : "a file");
        if (plantLink) {
            ASSERT_EQ(symlink(victim.c_str(), testFile.c_str()), 0);
        } else {
            std::ofstream(testFile) << "the user's";
        }
        std::string errText;

        EXPECT_TRUE(TestFolderWritable(dir, errText)) << errText;

        // Only the planted entry is left, so the file made under another name was removed.
        // QDir::System makes sure a link is listed too.
        EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                  QStringList{"T1234567.tmp"});
        std::ifstream planted(testFile);
        std::string content;
        std::getline(planted, content);
        EXPECT_EQ(content, plantLink ? "keep me" : "the user's");
        ASSERT_EQ(::unlink(testFile.c_str()), 0);
    }
    // Resetting the tick source keeps the fixed tick away from later tests.
    SetTickSource(nullptr);
    std::ifstream victimFile(victim);
    std::string content;
    std::getline(victimFile, content);
    EXPECT_EQ(content, "keep me");
}

} // namespace
