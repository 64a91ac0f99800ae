/*
 * Checks the system helpers against the running machine and temporary folders: a special-folder
 * lookup, the host name, error-code text, path delimiter handling, directory tests and recursive
 * folder creation. QTemporaryDir removes each test's folder tree when it goes out of scope.
 */
#include "helpers/general.h"
#include "scoped_format_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(GeneralSystem, SpecialFolderAndComputerName)
{
    // Only the common application data id maps to a path here; another id such as 5 gives an empty
    // text.
    EXPECT_EQ(SpecialFolderPath(CSIDL_COMMON_APPDATA), "/var/lib");
    EXPECT_EQ(SpecialFolderPath(5), "");

    // One byte is held back so the name stays terminated even when gethostname fills the buffer.
    char host[257] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    const std::string full(host);
    // The expected name is the host name up to its first dot, or the whole name when it has none.
    EXPECT_EQ(LocalComputerName(), full.substr(0, full.find('.')));
    EXPECT_EQ(LocalComputerName().find('.'), std::string::npos);
}

TEST(GeneralSystem, LastErrorTextGivesMessageAndGroupedCode)
{
    const ScopedFormatSettings commas;
    std::string expected = std::strerror(ENOENT);
    // LastErrorText drops trailing periods from the C library message and appends the error number
    // in brackets.
    while (!expected.empty() && expected.back() == '.') {
        expected.pop_back();
    }
    errno = ENOENT;
    EXPECT_EQ(LastErrorText(), expected + " [2]");

    errno = 123456; // no such error: the C library's fallback text, and the code grouped
    const std::string unknown = LastErrorText();
    // The code is grouped under the comma settings, so 123456 shows as 123,456. Only the tail is
    // compared, because the fallback message text varies.
    EXPECT_EQ(RightChars(unknown, 10), " [123,456]") << unknown;
}

TEST(GeneralSystem, PathDelimiterRoutines)
{
    EXPECT_EQ(WithTrailingBackslash(""), "/");
    EXPECT_EQ(WithTrailingBackslash("/"), "/");
    EXPECT_EQ(WithTrailingBackslash("/data"), "/data/");
    EXPECT_EQ(WithTrailingBackslash("/data/"), "/data/");
    EXPECT_EQ(StripTrailingPathDelim("/data/"), "/data");
    // Only one trailing delimiter is removed per call.
    EXPECT_EQ(StripTrailingPathDelim("/data//"), "/data/");
    EXPECT_EQ(StripTrailingPathDelim("/data"), "/data");
    EXPECT_EQ(StripTrailingPathDelim(""), "");
}

TEST(GeneralSystem, DirectoryPresentOnlyForFolders)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string root = temp.path().toStdString();
    QFile file(temp.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    EXPECT_TRUE(DirectoryPresent(root));
    EXPECT_TRUE(DirectoryPresent(root + "/"));
    EXPECT_FALSE(DirectoryPresent(root + "/plain"));
    EXPECT_FALSE(DirectoryPresent(root + "/missing"));
    EXPECT_FALSE(DirectoryPresent(""));
}

TEST(GeneralSystem, CreateFolderTreeMakesEveryMissingLevel)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string root = temp.path().toStdString();

    EXPECT_TRUE(CreateFolderTree(root + "/a/b/c/"));
    EXPECT_TRUE(DirectoryPresent(root + "/a/b/c"));
    // A tree that is already complete counts as success.
    EXPECT_TRUE(CreateFolderTree(root + "/a/b/c")); // present already
    EXPECT_TRUE(CreateFolderTree(root + "/d//"));
    EXPECT_TRUE(DirectoryPresent(root + "/d"));
    EXPECT_TRUE(CreateFolderTree("/"));
    // An empty path fails, while the root alone succeeds.
    EXPECT_FALSE(CreateFolderTree(""));
}

TEST(GeneralSystem, CreateFolderTreeFailsBelowAFile)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QFile file(temp.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Creation fails both when a level must go below a plain file and when the leaf itself is a
    // file.
    EXPECT_FALSE(CreateFolderTree(temp.filePath("plain/sub/leaf").toStdString()));
    EXPECT_FALSE(CreateFolderTree(temp.filePath("plain").toStdString()));
}

TEST(GeneralSystem, FolderNamesAreTheProgramsTextOnDiskInTheFileSystemsEncoding)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // The name is built in the program's single-byte text. The check through QString::fromUtf8
    // below shows that the name on disk is its UTF-8 form.
    const std::string folder = temp.path().toStdString() + "/caf\xe9"; // "café" in the program's text

    EXPECT_TRUE(CreateFolderTree(folder + "/sub"));
    EXPECT_TRUE(QDir(temp.filePath(QString::fromUtf8("café/sub"))).exists());
    EXPECT_TRUE(DirectoryPresent(folder));
}
