#include "platform/held_folder.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

std::string Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(none)");
}

// The folder moved aside and a copy put in its place: what is read and written through the held folder
// stays in the folder held, and messages name it where it is now; a link in the file's place stays.
TEST(HeldFolder, ItsFilesStayInItWhereverItIsMoved)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("wf");
    ASSERT_TRUE(QDir().mkpath(folder));
    const THeldFolder held(folder.toStdString());
    ASSERT_TRUE(held.IsOpen());
    ASSERT_TRUE(QDir(dir.path()).rename("wf", "wf.old"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link("target.ini", dir.filePath("wf.old/link.ini")));

    for (const char* name : {"settings.ini", "link.ini"}) {
        const TFileAt file = held.File(name);
        ASSERT_EQ(WriteWholeFile(file.FolderFd(), file.NativeName(), std::string("saved ") + name),
                  TFileWriteResult::Written);
        std::string read;
        ASSERT_TRUE(ReadWholeFile(file.FolderFd(), file.NativeName(), read));
        EXPECT_EQ(read, std::string("saved ") + name);
        EXPECT_EQ(file.ShownName(), dir.filePath("wf.old/").toStdString() + name);
    }
    EXPECT_EQ(Contents(dir.filePath("wf.old/target.ini")), "saved link.ini");
    EXPECT_TRUE(QFileInfo(dir.filePath("wf.old/link.ini")).isSymLink());
    EXPECT_TRUE(QDir(folder).isEmpty()) << "the copy in its place gets nothing";
    EXPECT_EQ(held.Name(), dir.filePath("wf.old").toStdString());
    EXPECT_EQ(held.OpenedName(), folder.toStdString());
}

// A path names a place within the held folder by either of its names, the one it was opened by or the one
// it has now.
TEST(HeldFolder, APathWithinItIsFoundByEitherName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("wf")));
    const THeldFolder held(dir.filePath("wf").toStdString());
    ASSERT_TRUE(QDir(dir.path()).rename("wf", "moved"));
    const std::string root = dir.path().toStdString();
    const struct
    {
        std::string path;
        const char* within; // none: elsewhere
    } cases[] = {
        {root + "/wf", "."},          {root + "/wf/", "."},         {root + "/moved/logs", "logs"},
        {root + "/wf/./a//b/", "a/b"}, {root + "/wf/../wf/x", "x"}, {root + "/wf2/logs", nullptr},
        {root, nullptr},               {"wf/logs", nullptr},        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<std::string> within = held.NameWithin(c.path);
        EXPECT_EQ(within.value_or("(elsewhere)"), c.within != nullptr ? c.within : "(elsewhere)");
    }
}

} // namespace
