/*
 * Checks that only one THeldFolder at a time can hold a working folder. HoldWorkingFolder answers
 * Held, InUse or Failed and fills a refusal text. The hold belongs to the folder itself, so a
 * trailing slash or a symbolic link meets the same hold, and holding puts no file in the folder.
 */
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

    // An optional keeps the first holder so that reset() can drop it partway through and free the
    // folder for the link below.
    std::optional<THeldFolder> first(std::in_place, folder);
    std::string refusal;
    ASSERT_EQ(HoldWorkingFolder(*first, refusal), TFolderHold::Held) << refusal;
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "the lock makes no file";
    for (const std::string& path : {folder, folder + "/", link}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(HoldWorkingFolder(THeldFolder(path), refusal), TFolderHold::InUse);
        EXPECT_EQ(refusal, "the working folder " + path + " is in use by another generator");
    }
    first.reset();
    EXPECT_EQ(HoldWorkingFolder(THeldFolder(link), refusal), TFolderHold::Held);
    EXPECT_EQ(refusal, "");
}

TEST(WorkingFolderLock, AFolderThatCannotBeOpenedIsNotHeldAndSaysWhy)
{
    QTemporaryDir dir;
    const std::string missing = dir.filePath("missing").toStdString();
    std::string refusal;
    EXPECT_EQ(HoldWorkingFolder(THeldFolder(missing), refusal), TFolderHold::Failed);
    EXPECT_EQ(refusal, "the working folder " + missing + " cannot be held: No such file or directory [2]");
}

} // namespace
