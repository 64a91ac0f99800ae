#include "engine/working_folder.h"
#include "helpers/folder_writable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace {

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
    // Why the writable-folder test refuses the folder, in the system's words.
    static std::string Refusal(const std::string& folder)
    {
        std::string reason;
        EXPECT_FALSE(TestFolderWritable(folder, reason));
        return reason;
    }

    // The folder chosen, and each folder refused before it with its reason.
    static std::string Choice(const TDataDirChoice& choice)
    {
        std::string text;
        for (const TFolderRefusal& refused : choice.Refused) {
            text += refused.Folder + " refused: " + refused.Reason + "; ";
        }
        return text + choice.Dir;
    }

    QTemporaryDir dir;
};

TEST_F(WorkingFolderTest, RegistryFolderWinsWhenUsable)
{
    EXPECT_EQ(Choice(ChooseDataDir(Path("registry/dir"), Path("common"), "/prog", TestFolderWritable)),
              Path("registry/dir"));
    EXPECT_TRUE(QDir(dir.filePath("registry/dir")).exists()) << "a missing folder is created";
    EXPECT_FALSE(QDir(dir.filePath("common")).exists());
}

// A folder that is not taken is named with the system's reason, so that the start can say it.
TEST_F(WorkingFolderTest, UnusableRegistryFolderFallsBackToTheCommonFolder)
{
    EXPECT_EQ(Choice(ChooseDataDir(Unusable(), Path("common"), "/prog", TestFolderWritable)),
              Unusable() + " refused: " + Refusal(Unusable()) + "; " + Path("common/Tarvelo-Systems/Dravon5"));
    EXPECT_TRUE(QDir(dir.filePath("common/Tarvelo-Systems/Dravon5")).exists());
    EXPECT_EQ(Choice(ChooseDataDir("", Path("common") + "/", "/prog", TestFolderWritable)),
              Path("common/Tarvelo-Systems/Dravon5"));
}

TEST_F(WorkingFolderTest, UnusableCommonFolderFallsBackToTheProgramFolder)
{
    const std::string common = Unusable() + "/Tarvelo-Systems/Dravon5";
    const std::string commonRefused = common + " refused: " + Refusal(common) + "; ";
    EXPECT_EQ(Choice(ChooseDataDir(Unusable(), Unusable(), "/prog", TestFolderWritable)),
              Unusable() + " refused: " + Refusal(Unusable()) + "; " + commonRefused + "/prog");
    EXPECT_EQ(Choice(ChooseDataDir("", Unusable(), "/prog", TestFolderWritable)), commonRefused + "/prog");
    // The program folder is taken whatever its test says, and so never said to be refused.
    const TFolderTest never = [](const std::string&, std::string& reason) {
        reason = "never";
        return false;
    };
    EXPECT_EQ(Choice(ChooseDataDir("", "", "/prog", never)), "/prog");
}

TEST_F(WorkingFolderTest, RegistryFolderIsTestedTwice)
{
    int tests = 0;
    const TFolderTest secondFails = [&tests](const std::string&, std::string& reason) {
        reason = "full";
        return ++tests == 1;
    };
    EXPECT_EQ(Choice(ChooseDataDir(Path("registry"), Path("common"), "/prog", secondFails)),
              Path("registry") + " refused: full; /prog");
    EXPECT_EQ(tests, 2);
}

} // namespace
