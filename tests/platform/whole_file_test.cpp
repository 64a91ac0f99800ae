/*
 * Tests WriteWholeFile, which writes a hidden new file beside the target and renames it over the
 * old one. A fixture gives each test a temporary folder with helpers to write, read, stat and list
 * files. TFailingFileWrites makes one step of the write fail with a set errno, and FileWriteCalls
 * can be swapped to see which file is written. The cases cover failed steps, modes under the
 * umask, symbolic links, KeepExisting placement, removal of leftovers from killed saves, the new
 * file's name and, as root, owner and group.
 */
#include "failing_file_writes.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class WholeFileTest : public ::testing::Test
{
protected:
    std::string PathOf(const char* name) const { return dir.filePath(name).toStdString(); }

    void Write(const char* name, const std::string& text, mode_t mode = 0640) const
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.close();
        // chmod after writing, since QFile creates the file under the umask and the tests need the
        // exact mode they ask for.
        ASSERT_EQ(::chmod(PathOf(name).c_str(), mode), 0);
    }

    std::string Contents(const char* name) const
    {
        QFile file(dir.filePath(name));
        // A missing or unreadable file gives "(none)", so a failed comparison shows a visible
        // value rather than an empty text.
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(none)");
    }

    mode_t Mode(const char* name) const
    {
        struct stat status = {};
        // lstat, not stat, so a symbolic link reports its own type and the link checks can tell it
        // was not replaced by a plain file; a missing name gives 0.
        return ::lstat(PathOf(name).c_str(), &status) == 0 ? status.st_mode : 0;
    }

    QStringList Files() const
    {
        // Hidden and System are included so dot-named temporary files and dangling links show up;
        // folders are not listed.
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // QTemporaryDir removes the folder and its contents when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(WholeFileTest, AFailureAtAnyStepLeavesTheOldFileAsItWasAndNoTemporaryFile)
{
    const struct
    {
        TFailingStep step;
        // The errno the failing step sets, which WriteWholeFile must still leave in errno when it
        // returns Failed.
        int error;
    } cases[] = {{TFailingStep::Write, ENOSPC}, {TFailingStep::Sync, ENOSPC}, {TFailingStep::Close, EIO}};
    Write("settings.ini", "[FormMain]\r\nTop=1\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        // Lives for one pass of the loop only, so each case fails just its own step.
        const TFailingFileWrites failing(c.step);
        // Cleared first so the check sees the errno of this call and not one left from an earlier
        // call.
        errno = 0;
        EXPECT_EQ(WriteWholeFile(PathOf("settings.ini"), "[FormMain]\r\nTop=2\r\nLeft=3\r\n"),
                  TFileWriteResult::Failed);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(Contents("settings.ini"), "[FormMain]\r\nTop=1\r\n");
        // 07777 masks off the file-type bits, keeping permission, setuid, setgid and sticky bits.
        EXPECT_EQ(Mode("settings.ini") & 07777, 0640u);
        // The folder holds only the original file, so the failed write left no temporary file
        // behind.
        EXPECT_EQ(Files(), QStringList({"settings.ini"}));
    }
    // A missing parent folder fails without any injected failure and reports ENOENT.
    EXPECT_EQ(WriteWholeFile(PathOf("missing/settings.ini"), "x"), TFileWriteResult::Failed);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(WholeFileTest, AReplacementKeepsTheModeAndTheLinkAndANewFileFollowsTheUmask)
{
    Write("settings.ini", "old", 0604);
    EXPECT_EQ(WriteWholeFile(PathOf("settings.ini"), "new"), TFileWriteResult::Written);
    EXPECT_EQ(Contents("settings.ini"), "new");
    // The replacement keeps the old file's 0604 rather than taking the 0640 a new file gets.
    EXPECT_EQ(Mode("settings.ini") & 07777, 0604u);

    // Writing through the link must replace the link's target, leaving link.ini a link.
    ASSERT_TRUE(QFile::link(dir.filePath("settings.ini"), dir.filePath("link.ini")));
    EXPECT_EQ(WriteWholeFile(PathOf("link.ini"), "through the link"), TFileWriteResult::Written);
    EXPECT_TRUE(S_ISLNK(Mode("link.ini")));
    EXPECT_EQ(Contents("settings.ini"), "through the link");

    // umask returns the previous mask, which is put back below so later tests see the usual one.
    const mode_t umask = ::umask(027);
    // No mode is asked for, so the new file follows the umask: 0640 is 0666 with the 027 bits
    // cleared.
    EXPECT_EQ(WriteWholeFile(PathOf("fresh.ini"), "fresh"), TFileWriteResult::Written);
    EXPECT_EQ(WriteWholeFile(PathOf("owner.key"), "key", {TFilePlacement::Replace, 0600, std::nullopt}),
              TFileWriteResult::Written);
    ::umask(0377);
    EXPECT_EQ(WriteWholeFile(PathOf("strict.key"), "key", {TFilePlacement::Replace, 0600, std::nullopt}),
              TFileWriteResult::Written);
    ::umask(umask);
    EXPECT_EQ(Mode("fresh.ini") & 07777, 0640u);
    EXPECT_EQ(Mode("owner.key") & 07777, 0600u);
    EXPECT_EQ(Mode("strict.key") & 07777, 0600u);
    // Exactly these five names remain: no temporary file is left, and the link is still counted as
    // a file.
    EXPECT_EQ(Files(), QStringList({"fresh.ini", "link.ini", "owner.key", "settings.ini", "strict.key"}));
}

TEST_F(WholeFileTest, KeepingAnExistingFileWritesOnlyWhereNoneIs)
{
    // KeepExisting writes only where no file is at the path, and reports Existed otherwise without
    // touching it.
    const TWholeFileOptions keep{TFilePlacement::KeepExisting, 0600, std::nullopt};
    // Stands for a file another process made between deciding to write and writing.
    Write("made.key", "made meanwhile", 0600);
    EXPECT_EQ(WriteWholeFile(PathOf("made.key"), "mine", keep), TFileWriteResult::Existed);
    EXPECT_EQ(Contents("made.key"), "made meanwhile");
    EXPECT_EQ(WriteWholeFile(PathOf("new.key"), "mine", keep), TFileWriteResult::Written);
    EXPECT_EQ(Contents("new.key"), "mine");
    {
        // A failed sync under KeepExisting leaves no file at all, neither failed.key nor its
        // temporary file.
        const TFailingFileWrites failing(TFailingStep::Sync);
        EXPECT_EQ(WriteWholeFile(PathOf("failed.key"), "mine", keep), TFileWriteResult::Failed);
    }
    EXPECT_EQ(Files(), QStringList({"made.key", "new.key"}));
}

// A link to a file still to be made keeps its link, wherever the link leads: relative to its own folder.
TEST_F(WholeFileTest, ALinkToAMissingFileMakesItsTarget)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("real"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("links"));
    // The link's target is relative, so it resolves from the links folder and not from the current
    // folder.
    ASSERT_EQ(::symlink("../real/settings.ini", PathOf("links/settings.ini").c_str()), 0);
    EXPECT_EQ(WriteWholeFile(PathOf("links/settings.ini"), "made"), TFileWriteResult::Written);
    EXPECT_TRUE(S_ISLNK(Mode("links/settings.ini")));
    EXPECT_EQ(Contents("real/settings.ini"), "made");

    // A link to itself cannot be resolved; the write fails with ELOOP and leaves the link in
    // place.
    ASSERT_EQ(::symlink("loop.ini", PathOf("loop.ini").c_str()), 0);
    EXPECT_EQ(WriteWholeFile(PathOf("loop.ini"), "x"), TFileWriteResult::Failed);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(S_ISLNK(Mode("loop.ini")));
}

// What a save killed before its rename left goes at the next save. Every other file beside the settings
// file stays, whatever its name: the copies users keep there (dated ones of twelve digits among them, and
// the leftovers of older versions, which cannot be told from those), and the new file of a save still
// under way, which holds it locked.
TEST_F(WholeFileTest, OnlyNewFilesLeftByKilledSavesAreRemoved)
{
    Write("settings.ini", "old");
    // A leftover is the hidden name of settings.ini, the pylfex5-saving marker and exactly twelve
    // lowercase hex digits.
    const char* leftovers[] = {".settings.ini.pylfex5-saving-0123456789ab",
                               ".settings.ini.pylfex5-saving-ffffffffffff"};
    // Each name misses one part of that pattern: the leading dot, the digit count (eleven or
    // thirteen), lowercase, or the exact base name.
    const QStringList kept = {"settings.ini.202612141100",
                              "settings.ini.bak",
                              "settings.ini.0123456789ab",
                              "settings.ini.pylfex5-saving-0123456789ab",
                              ".settings.ini.pylfex5-saving-0123456789a",
                              ".settings.ini.pylfex5-saving-0123456789abc",
                              ".settings.ini.pylfex5-saving-0123456789AB",
                              ".other.ini.pylfex5-saving-0123456789ab",
                              ".settings.ini.key.pylfex5-saving-0123456789ab"};
    for (const char* name : leftovers) {
        Write(name, "left");
    }
    for (const QString& name : kept) {
        Write(name.toUtf8().constData(), "kept");
    }
    // A folder with a leftover's name must survive the sweep.
    ASSERT_TRUE(QDir(dir.path()).mkdir(".settings.ini.pylfex5-saving-abcdefabcdef"))
        << "a folder is no leftover";
    const char* underWayName = ".settings.ini.pylfex5-saving-a1b2c3d4e5f6";
    Write(underWayName, "under way");
    // The exclusive flock stands for a save still under way; it is held until after the write so
    // the sweep meets it, and O_CLOEXEC keeps the descriptor out of child processes.
    const int underWay = ::open(PathOf(underWayName).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(underWay, 0);
    ASSERT_EQ(::flock(underWay, LOCK_EX), 0);

    EXPECT_EQ(WriteWholeFile(PathOf("settings.ini"), "new"), TFileWriteResult::Written);
    ::close(underWay);
    EXPECT_EQ(Contents("settings.ini"), "new");
    QStringList expected = kept;
    expected << "settings.ini" << underWayName;
    expected.sort();
    QStringList files = Files();
    files.sort();
    // Both lists are sorted and joined into one string so a mismatch prints them whole.
    EXPECT_EQ(files.join(' ').toStdString(), expected.join(' ').toStdString());
    EXPECT_TRUE(QDir(dir.path()).exists(".settings.ini.pylfex5-saving-abcdefabcdef"));
}

// The name of the new file while it is written: hidden, marked as the program's, beside the file.
TEST_F(WholeFileTest, TheNewFileHasANameNoUserGivesACopy)
{
    static std::string writtenTo;
    // The real calls are saved and put back right after the write, before any check can end the
    // test early.
    const TFileWriteCalls saved = FileWriteCalls;
    FileWriteCalls.Write = [](int fd, const void* data, size_t size) {
        // /proc/self/fd/N is a link to the open file, so its target names the file actually being
        // written.
        writtenTo = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd)).toStdString();
        return ::write(fd, data, size);
    };
    const TFileWriteResult result = WriteWholeFile(PathOf("settings.ini"), "new");
    FileWriteCalls = saved;
    EXPECT_EQ(result, TFileWriteResult::Written);
    const QString name = QString::fromStdString(writtenTo);
    // The canonical form of the test folder is used, since the /proc link gives a resolved path.
    EXPECT_EQ(QFileInfo(name).absolutePath(), QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_TRUE(QRegularExpression("^\\.settings\\.ini\\.pylfex5-saving-[0-9a-f]{12}$")
                    .match(QFileInfo(name).fileName())
                    .hasMatch())
        << writtenTo;
}

// A save keeps the owner and group of the file it replaces, whatever mode it gives (a unit file's, a key
// file's) and whatever owner it would give a new file; a new file gets the owner asked for, or the
// running user's. Only root gives files away: a run as root in a user's folder leaves the user's files
// the user's.
TEST_F(WholeFileTest, ASaveAsRootKeepsTheOwnerAndGroup)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    const TFileOwner nobody{65534, 65534};
    const TFileOwner root{0, 0};
    // settings.ini.key asks for root yet keeps nobody because it replaces a file; new.key gets
    // nobody as asked; fresh.ini, with no owner asked, gets the running user, root.
    const struct
    {
        const char* name;
        bool replaced; // the file is there, nobody's
        TWholeFileOptions options;
        TFileOwner owner;
        mode_t mode;
    } cases[] = {
        {"settings.ini", true, {}, nobody, 0604},
        {"unit.service", true, {TFilePlacement::Replace, 0644, std::nullopt}, nobody, 0644},
        {"settings.ini.key", true, {TFilePlacement::Replace, 0600, root}, nobody, 0600},
        {"new.key", false, {TFilePlacement::KeepExisting, 0600, nobody}, nobody, 0600},
        {"fresh.ini", false, {}, root, 0640},
    };
    // With umask 027, fresh.ini gets 0640. Replaced files take the mode asked for, or keep 0604
    // when none is asked.
    const mode_t umask = ::umask(027);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.replaced) {
            Write(c.name, "old", 0604);
            ASSERT_EQ(::chown(PathOf(c.name).c_str(), nobody.Uid, nobody.Gid), 0);
        }
        EXPECT_EQ(WriteWholeFile(PathOf(c.name), "new", c.options), TFileWriteResult::Written);
        EXPECT_EQ(Contents(c.name), "new");
        struct stat status = {};
        // stat follows links, so this reads the owner and mode of the file itself.
        ASSERT_EQ(::stat(PathOf(c.name).c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, c.owner.Uid);
        EXPECT_EQ(status.st_gid, c.owner.Gid);
        EXPECT_EQ(status.st_mode & 07777, c.mode);
    }
    ::umask(umask);
}

} // namespace
