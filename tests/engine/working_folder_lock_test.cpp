#include "engine/working_folder_lock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

TEST(WorkingFolderLock, OneHolderAtATimeWhateverPathReachesTheFolder)
{
    QTemporaryDir dir;
    QTemporaryDir other;
    const std::string folder = dir.path().toStdString();
    const std::string link = other.filePath("link").toStdString();
    ASSERT_TRUE(QFile::link(dir.path(), QString::fromStdString(link)));

    std::optional<TWorkingFolderLock> first(std::in_place, folder);
    ASSERT_TRUE(first->Held()) << first->Refusal();
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "the lock makes no file";
    for (const std::string& path : {folder, folder + "/", link}) {
        SCOPED_TRACE(path);
        const TWorkingFolderLock second(path);
        EXPECT_FALSE(second.Held());
        EXPECT_EQ(second.Refusal(), "the working folder " + path + " is in use by another generator");
    }
    first.reset();
    EXPECT_TRUE(TWorkingFolderLock(link).Held());
}

TEST(WorkingFolderLock, AFolderThatCannotBeOpenedIsNotHeldAndSaysWhy)
{
    QTemporaryDir dir;
    const std::string missing = dir.filePath("missing").toStdString();
    const TWorkingFolderLock lock(missing);
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(lock.Refusal(),
              "the working folder " + missing + " cannot be held: No such file or directory [2]");
}

} // namespace
