#include "engine/working_folder.h"
#include "helpers/folder_writable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace {

bool Writable(const std::string& folder)
{
    std::string errorText;
    return TestFolderWritable(folder, errorText);
}

class WorkingFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A folder below a plain file can never be created, whatever the rights.
        QFile file(dir.filePath("plain-file"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
    std::string Unusable() const { return Path("plain-file/sub"); }

    QTemporaryDir dir;
};

TEST_F(WorkingFolderTest, RegistryFolderWinsWhenUsable)
{
    EXPECT_EQ(ChooseDataDir(Path("registry/dir"), Path("common"), "/prog", Writable), Path("registry/dir"));
    EXPECT_TRUE(QDir(dir.filePath("registry/dir")).exists()) << "a missing folder is created";
    EXPECT_FALSE(QDir(dir.filePath("common")).exists());
}

TEST_F(WorkingFolderTest, UnusableRegistryFolderFallsBackToTheCommonFolder)
{
    EXPECT_EQ(ChooseDataDir(Unusable(), Path("common"), "/prog", Writable),
              Path("common/Tarvelo-Systems/Dravon5"));
    EXPECT_TRUE(QDir(dir.filePath("common/Tarvelo-Systems/Dravon5")).exists());
    EXPECT_EQ(ChooseDataDir("", Path("common") + "/", "/prog", Writable),
              Path("common/Tarvelo-Systems/Dravon5"));
}

TEST_F(WorkingFolderTest, UnusableCommonFolderFallsBackToTheProgramFolder)
{
    EXPECT_EQ(ChooseDataDir(Unusable(), Unusable(), "/prog", Writable), "/prog");
    EXPECT_EQ(ChooseDataDir("", Unusable(), "/prog", Writable), "/prog");
    EXPECT_EQ(ChooseDataDir("", "", "/prog", [](const std::string&) { return false; }), "/prog");
}

TEST_F(WorkingFolderTest, RegistryFolderIsTestedTwice)
{
    int tests = 0;
    const TFolderTest secondFails = [&tests](const std::string&) { return ++tests == 1; };
    EXPECT_EQ(ChooseDataDir(Path("registry"), Path("common"), "/prog", secondFails), "/prog");
    EXPECT_EQ(tests, 2);
}

} // namespace
