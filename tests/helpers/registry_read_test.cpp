/*
 * Checks ReadRegistryText against an INI file named by the PYLFEX5_REGISTRY environment variable.
 * Sections are key paths and entries are value names, so a lookup path ends in the value name. The
 * fixture writes the file with CRLF line ends, a comment, and a root-level entry before any
 * section.
 */
#include "helpers/registry_read.h"
#include "scoped_env.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

namespace {

class RegistryReadTest : public ::testing::Test
{
protected:
    // The folder must exist before the file is written into it.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        std::ofstream(m_fileName.toStdString(), std::ios::binary) << "; machine settings\r\n"
                                                                     "RootValue=at root\r\n"
                                                                     "[Software\\Tarvelo-Systems]\r\n"
                                                                     "dravon5DirIni = /srv/dravon5 \r\n"
                                                                     "Quoted=\"  spaced  \"\r\n"
                                                                     "Empty=\r\n"
                                                                     "Accented=/srv/donn\xC3\xA9"
                                                                     "es\r\n"
                                                                     "[Software\\Other]\r\n"
                                                                     "dravon5DirIni=/wrong\r\n";
    }

    // The members initialise in declaration order, and that order matters. The folder is created
    // first, the file name is taken from it, and the environment variable is then set from that
    // name.
    QTemporaryDir m_folder;
    QString m_fileName = m_folder.filePath("registry.ini");
    ScopedEnv m_registry{"PYLFEX5_REGISTRY", m_fileName.toUtf8()};
};

TEST_F(RegistryReadTest, ReadsTheValueOfTheKeyPathAndValueName)
{
    const struct
    {
        const char* path;
        const char* expected;
    } cases[] = {
        {"Software\\Tarvelo-Systems\\dravon5DirIni", "/srv/dravon5"},
        {"SOFTWARE\\tarvelo-systems\\DRAVON5DIRINI", "/srv/dravon5"},
        {"Software\\Tarvelo-Systems\\Quoted", "  spaced  "},
        {"Software\\Tarvelo-Systems\\Empty", ""},
        {"Software\\Tarvelo-Systems\\Accented", "/srv/donn\xE9"
                                                "es"},
        {"RootValue", "at root"},
        {"Software\\Tarvelo-Systems\\Missing", ""},
        {"Software\\Missing\\dravon5DirIni", ""},
        {"Software\\Tarvelo-Systems", ""},
        {"dravon5DirIni", ""},
        {"", ""},
    };
    // Key paths and value names match without regard to case. Values lose surrounding blanks,
    // double quotes keep the blanks inside them, and UTF-8 in the file comes back as the program's
    // single-byte text. A path naming only a key, a value sought outside its section, or an empty
    // path all give an empty text.
    for (const auto& c : cases) {
        EXPECT_EQ(ReadRegistryText(HKEY_LOCAL_MACHINE, c.path, KEY_QUERY_VALUE), c.expected) << c.path;
    }
}

TEST_F(RegistryReadTest, KeyOpenedWithoutQueryRightGivesNothing)
{
    constexpr std::uint32_t keySetValue = 0x0002;
    // Without the query right in the access mask the result is empty.
    EXPECT_EQ(ReadRegistryText(HKEY_LOCAL_MACHINE, "Software\\Tarvelo-Systems\\dravon5DirIni", keySetValue),
              "");
    EXPECT_EQ(ReadRegistryText(HKEY_LOCAL_MACHINE, "Software\\Tarvelo-Systems\\dravon5DirIni", 0x20019),
              "/srv/dravon5");
}

TEST(RegistryStore, MissingFileGivesNothingAndDefaultFileIsMachineWide)
{
    QTemporaryDir folder;
    {
        ScopedEnv registry("PYLFEX5_REGISTRY", folder.filePath("absent.ini").toUtf8());
        EXPECT_EQ(
            ReadRegistryText(HKEY_LOCAL_MACHINE, "Software\\Tarvelo-Systems\\dravon5DirIni", KEY_QUERY_VALUE),
            "");
    }
    // With the variable empty, the default machine-wide file is used.
    ScopedEnv registry("PYLFEX5_REGISTRY", "");
    EXPECT_EQ(RegistryStoreFileName(RegistryRoot::LocalMachine), "/etc/tarvelo-systems/registry.ini");
}

} // namespace
