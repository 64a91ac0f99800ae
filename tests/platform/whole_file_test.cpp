#include "failing_file_writes.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
        ASSERT_EQ(::chmod(PathOf(name).c_str(), mode), 0);
    }

    std::string Contents(const char* name) const
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(none)");
    }

    mode_t Mode(const char* name) const
    {
        struct stat status = {};
        return ::lstat(PathOf(name).c_str(), &status) == 0 ? status.st_mode : 0;
    }

    QStringList Files() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir dir;
};

TEST_F(WholeFileTest, AFailureAtAnyStepLeavesTheOldFileAsItWasAndNoTemporaryFile)
{
    const struct
    {
        TFailingStep step;
        int error;
    } cases[] = {{TFailingStep::Write, ENOSPC}, {TFailingStep::Sync, ENOSPC}, {TFailingStep::Close, EIO}};
    Write("settings.ini", "[FormMain]\r\nTop=1\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        const TFailingFileWrites failing(c.step);
        errno = 0;
        EXPECT_EQ(WriteWholeFile(PathOf("settings.ini"), "[FormMain]\r\nTop=2\r\nLeft=3\r\n"),
                  TFileWriteResult::Failed);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(Contents("settings.ini"), "[FormMain]\r\nTop=1\r\n");
        EXPECT_EQ(Mode("settings.ini") & 07777, 0640u);
        EXPECT_EQ(Files(), QStringList({"settings.ini"}));
    }
    EXPECT_EQ(WriteWholeFile(PathOf("missing/settings.ini"), "x"), TFileWriteResult::Failed);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(WholeFileTest, AReplacementKeepsTheModeAndTheLinkAndANewFileFollowsTheUmask)
{
    Write("settings.ini", "old", 0604);
    EXPECT_EQ(WriteWholeFile(PathOf("settings.ini"), "new"), TFileWriteResult::Written);
    EXPECT_EQ(Contents("settings.ini"), "new");
    EXPECT_EQ(Mode("settings.ini") & 07777, 0604u);

    ASSERT_TRUE(QFile::link(dir.filePath("settings.ini"), dir.filePath("link.ini")));
    EXPECT_EQ(WriteWholeFile(PathOf("link.ini"), "through the link"), TFileWriteResult::Written);
    EXPECT_TRUE(S_ISLNK(Mode("link.ini")));
    EXPECT_EQ(Contents("settings.ini"), "through the link");

    const mode_t umask = ::umask(027);
    EXPECT_EQ(WriteWholeFile(PathOf("fresh.ini"), "fresh"), TFileWriteResult::Written);
    EXPECT_EQ(WriteWholeFile(PathOf("owner.key"), "key", {TFilePlacement::Replace, 0600}),
              TFileWriteResult::Written);
    ::umask(0377);
    EXPECT_EQ(WriteWholeFile(PathOf("strict.key"), "key", {TFilePlacement::Replace, 0600}),
              TFileWriteResult::Written);
    ::umask(umask);
    EXPECT_EQ(Mode("fresh.ini") & 07777, 0640u);
    EXPECT_EQ(Mode("owner.key") & 07777, 0600u);
    EXPECT_EQ(Mode("strict.key") & 07777, 0600u);
    EXPECT_EQ(Files(), QStringList({"fresh.ini", "link.ini", "owner.key", "settings.ini", "strict.key"}));
}

TEST_F(WholeFileTest, KeepingAnExistingFileWritesOnlyWhereNoneIs)
{
    const TWholeFileOptions keep{TFilePlacement::KeepExisting, 0600};
    Write("made.key", "made meanwhile", 0600);
    EXPECT_EQ(WriteWholeFile(PathOf("made.key"), "mine", keep), TFileWriteResult::Existed);
    EXPECT_EQ(Contents("made.key"), "made meanwhile");
    EXPECT_EQ(WriteWholeFile(PathOf("new.key"), "mine", keep), TFileWriteResult::Written);
    EXPECT_EQ(Contents("new.key"), "mine");
    {
        const TFailingFileWrites failing(TFailingStep::Sync);
        EXPECT_EQ(WriteWholeFile(PathOf("failed.key"), "mine", keep), TFileWriteResult::Failed);
    }
    EXPECT_EQ(Files(), QStringList({"made.key", "new.key"}));
}

} // namespace
