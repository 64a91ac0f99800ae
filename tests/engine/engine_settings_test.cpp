/*
 * Tests how ReadEngineSettings turns a [FormMain] section of pylfex5.ini into TEngineSettings.
 * Each test writes a section to a file, reads it back and checks three things: the fields, the
 * values that RetryAttemptsOf, RetryWaitSecsOf, BoundedNewSessions, ServerSecurityOf and
 * ClientSecurityOf derive from them, and the lines ReplacedValues holds for each replaced value.
 * Numbers are parsed with the decimal separator passed to the read, so the same text can be a
 * number with one separator and no number with the other. The password tests seal a secret with
 * SealSecretSetting and check three outcomes: it opens, it fails with a reason once its key file
 * is gone, and it is still found through a THeldFolder after the folder is moved.
 */
#include "engine/engine_settings.h"
#include "platform/held_folder.h"
#include "settings/ini_file.h"
#include "settings/secret_setting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Puts the given text under a [FormMain] header in a fresh temporary folder and reads it with the
// given separator; each line of the text must end in CRLF, as the cases do. The temporary folder
// is only removed after the read has built the returned settings.
TEngineSettings ReadFrom(const std::string& section, char decimalSeparator = '.')
{
    QTemporaryDir dir;
    QFile file(dir.filePath("pylfex5.ini"));
    // EXPECT and not ASSERT, because gtest's ASSERT macros only work in functions that return
    // void; a failed open still goes on to the read.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // An empty section gives a file that holds only the header, which is how the defaults are
    // tested.
    file.write(("[FormMain]\r\n" + section).c_str());
    file.close();
    return ReadEngineSettings(TIniFile(dir.filePath("pylfex5.ini").toStdString()), decimalSeparator);
}

TEST(EngineSettings, MissingKeysGiveTheEngineDefaults)
{
    // An empty section leaves every key absent. The item indexes 9 and 5 are the client and server
    // defaults that later map to sslCliSecTls12Better and sslSrvSecHigh.
    const TEngineSettings settings = ReadFrom("");
    EXPECT_FALSE(settings.AutoStart_Checked);
    EXPECT_FALSE(settings.LogFileEnabled_Checked);
    EXPECT_EQ(settings.LogFileDir_Text, "");
    EXPECT_EQ(settings.NetworkAttempts_Value, 20);
    EXPECT_EQ(settings.NetworkWaitSecs_Value, 30);
    EXPECT_EQ(settings.NetworkNewSess_Value, 20);
    EXPECT_EQ(settings.NetworkKeepAliveSecs_Value, 0);
    EXPECT_EQ(settings.NetworkSslCliSecurity_ItemIndex, 9);
    EXPECT_EQ(settings.NetworkSslSecLevel_ItemIndex, 5);
    EXPECT_EQ(settings.HttpUserAgent_Text, "");
}

TEST(EngineSettings, ValuesAsStored)
{
    // With ',' as separator, 7,5 is read as 7.5 and kept unrounded in the setting, while many is
    // no number and leaves the default 30.
    const TEngineSettings settings =
        ReadFrom("AutoStart_Checked=True\r\nSerialDSR_Checked=true\r\n"
                 "LogFileDir_Text=/var/log/pylfex\r\nNetworkAttempts_Value=7,5\r\n"
                 "NetworkWaitSecs_Value=many\r\nNetworkSslSecLevel_ItemIndex=2\r\n",
                 ',');
    EXPECT_TRUE(settings.AutoStart_Checked);
    EXPECT_FALSE(settings.SerialDSR_Checked) << "only the exact text True counts";
    EXPECT_EQ(settings.LogFileDir_Text, "/var/log/pylfex");
    EXPECT_EQ(settings.NetworkAttempts_Value, 7.5);
    EXPECT_EQ(settings.NetworkWaitSecs_Value, 30) << "no number: the default";
    EXPECT_EQ(settings.NetworkSslSecLevel_ItemIndex, 2);
}

TEST(EngineSettings, SessionGapFallsBackToFiveToSixty)
{
    struct Case
    {
        const char* stored;
        double gapMin;
        double gapMax;
    };
    // A pair is kept only when both ends are above 0 and the least is not above the most, so 30 to
    // 30 stays. Otherwise both ends fall back to 5 and 60. A lone min of 90 meets the default max
    // of 60 and so falls back too.
    const Case cases[] = {
        {"NetworkGapMin_Value=30\r\nNetworkGapMax_Value=30\r\n", 30, 30},
        {"NetworkGapMin_Value=10\r\nNetworkGapMax_Value=20\r\n", 10, 20},
        {"NetworkGapMin_Value=40\r\nNetworkGapMax_Value=20\r\n", 5, 60},
        {"NetworkGapMin_Value=0\r\nNetworkGapMax_Value=20\r\n", 5, 60},
        {"NetworkGapMin_Value=3\r\nNetworkGapMax_Value=0\r\n", 5, 60},
        {"NetworkGapMin_Value=90\r\n", 5, 60},
    };
    for (const Case& c : cases) {
        // The loop runs inside one test, so the trace names the stored text of any case that
        // fails.
        SCOPED_TRACE(c.stored);
        const TEngineSettings settings = ReadFrom(c.stored);
        EXPECT_EQ(settings.NetworkGapMin_Value, c.gapMin);
        EXPECT_EQ(settings.NetworkGapMax_Value, c.gapMax);
    }
}

// What the sessions and the start run with, by the rules they take the settings through; the defaults are
// those of an empty section.
struct RunValues
{
    std::int32_t attempts = 20;
    std::int32_t waitSecs = 30;
    double newSessions = 20;
    // The levels are compared as the enum values the helpers return, not as the stored item
    // indexes.
    std::int32_t serverLevel = sslSrvSecHigh;
    std::int32_t clientLevel = sslCliSecTls12Better;
    double gapMin = 5;
    double gapMax = 60;
};

// A value that the engine does not run with as given is said once by the read, with the value used.
TEST(EngineSettings, AReplacedValueIsSaidWithTheValueUsed)
{
    // Each case gives the stored text, the run values, the ReplacedValues lines in order and the
    // separator. For example, wait 2 is under 5 and is taken as 60, not the default 30. Attempts
    // -1 is said and -0.5 is silently run as 0. Attempts 7,5 with ',' runs as 7. New sessions 1.9
    // lies from 1 to 200 and runs as 1.9, while 0.5 falls back to 20.
    const struct
    {
        const char* stored;
        RunValues used;
        std::vector<std::string> said;
        // Cases that name no separator read decimal points.
        char separator = '.';
    } cases[] = {
        {"", {}, {}},
        {"NetworkWaitSecs_Value=5\r\n", {.waitSecs = 5}, {}},
        {"NetworkWaitSecs_Value=many\r\n", {}, {"NetworkWaitSecs_Value many Not a Number, Taken as 30"}},
        {"NetworkWaitSecs_Value=2\r\n", {.waitSecs = 60}, {"NetworkWaitSecs_Value 2 Under 5, Taken as 60"}},
        {"NetworkWaitSecs_Value=4.9\r\n",
         {.waitSecs = 60},
         {"NetworkWaitSecs_Value 4.9 Under 5, Taken as 60"}},
        {"NetworkWaitSecs_Value=-30\r\n",
         {.waitSecs = 60},
         {"NetworkWaitSecs_Value -30 Under 5, Taken as 60"}},
        // A number in the other decimal form, and an empty one, are no numbers.
        {"NetworkAttempts_Value=7.5\r\nNetworkKeepAliveSecs_Value=\r\n",
         {},
         {"NetworkAttempts_Value 7.5 Not a Number, Taken as 20",
          "NetworkKeepAliveSecs_Value \"\" Not a Number, Taken as 0"},
         ','},
        {"NetworkAttempts_Value=7,5\r\n", {.attempts = 7}, {}, ','},
        {"NetworkAttempts_Value=-1\r\n",
         {.attempts = 0},
         {"NetworkAttempts_Value -1 Under 0, Taken as 0 (No Limit)"}},
        {"NetworkAttempts_Value=-0.5\r\n", {.attempts = 0}, {}},
        {"NetworkNewSess_Value=0\r\n", {}, {"NetworkNewSess_Value 0 Not from 1 to 200, Taken as 20"}},
        {"NetworkNewSess_Value=500\r\n", {}, {"NetworkNewSess_Value 500 Not from 1 to 200, Taken as 20"}},
        {"NetworkNewSess_Value=0.5\r\n", {}, {"NetworkNewSess_Value 0.5 Not from 1 to 200, Taken as 20"}},
        {"NetworkNewSess_Value=1.9\r\n", {.newSessions = 1.9}, {}},
        {"NetworkNewSess_Value=200\r\n", {.newSessions = 200}, {}},
        {"NetworkSslSecLevel_ItemIndex=12\r\nNetworkSslCliSecurity_ItemIndex=-3\r\n",
         {.serverLevel = sslSrvSecTls13Only, .clientLevel = sslCliSecIgnore},
         {"NetworkSslSecLevel_ItemIndex 12 Not from 0 to 9, Taken as 9 (TLSv1.3 Only)",
          "NetworkSslCliSecurity_ItemIndex -3 Not from 0 to 14, Taken as 0 (Ignore)"}},
        {"NetworkSslSecLevel_ItemIndex=-1\r\nNetworkSslCliSecurity_ItemIndex=15\r\n",
         {.serverLevel = sslSrvSecNone, .clientLevel = sslCliSecHigh192},
         {"NetworkSslSecLevel_ItemIndex -1 Not from 0 to 9, Taken as 0 (None)",
          "NetworkSslCliSecurity_ItemIndex 15 Not from 0 to 14, Taken as 14 (High Ciphers, 7680 keys)"}},
        {"NetworkSslSecLevel_ItemIndex=high\r\nNetworkSslCliSecurity_ItemIndex=1.5\r\n",
         {},
         {"NetworkSslCliSecurity_ItemIndex 1.5 Not a Number, Taken as 9",
          "NetworkSslSecLevel_ItemIndex high Not a Number, Taken as 5"}},
        {"NetworkGapMin_Value=70\r\nNetworkGapMax_Value=60\r\n",
         {},
         {"NetworkGapMin_Value to NetworkGapMax_Value 70 to 60 Least Above the Most, Taken as 5 to 60"}},
        {"NetworkGapMin_Value=0\r\nNetworkGapMax_Value=20\r\n",
         {},
         {"NetworkGapMin_Value to NetworkGapMax_Value 0 to 20 With a 0, Taken as 5 to 60"}},
        {"NetworkGapMin_Value=soon\r\nNetworkGapMax_Value=2,5\r\n",
         {},
         {"NetworkGapMin_Value soon Not a Number, Taken as 5",
          "NetworkGapMin_Value to NetworkGapMax_Value 5 to 2,5 Least Above the Most, Taken as 5 to 60"},
         ','},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const TEngineSettings settings = ReadFrom(c.stored, c.separator);
        EXPECT_EQ(RetryAttemptsOf(settings.NetworkAttempts_Value), c.used.attempts);
        EXPECT_EQ(RetryWaitSecsOf(settings.NetworkWaitSecs_Value), c.used.waitSecs);
        EXPECT_EQ(BoundedNewSessions(settings.NetworkNewSess_Value), c.used.newSessions);
        EXPECT_EQ(ServerSecurityOf(settings.NetworkSslSecLevel_ItemIndex), c.used.serverLevel);
        EXPECT_EQ(ClientSecurityOf(settings.NetworkSslCliSecurity_ItemIndex), c.used.clientLevel);
        // The gap is checked on the settings themselves, since the read already replaces a bad
        // pair. In the last case soon is first taken as 5, then 5 to 2,5 (2.5) has the least above
        // the most, so the pair becomes 5 to 60; both lines are said in that order.
        EXPECT_EQ(settings.NetworkGapMin_Value, c.used.gapMin);
        EXPECT_EQ(settings.NetworkGapMax_Value, c.used.gapMax);
        // Compared whole, so order counts: the lines follow the order in which the read takes
        // keys, not the file's. In the case with high and 1.5, the client index is said first
        // although it is stored second.
        EXPECT_EQ(settings.ReplacedValues, c.said);
    }
}

} // namespace

TEST(EngineSettings, SealedPasswordIsOpenedAndAClearOneReadAsItIs)
{
    QTemporaryDir dir;
    const std::string iniName = dir.filePath("pylfex5.ini").toStdString();
    const std::string sealed = SealSecretSetting(iniName, "key pass");
    // Both pairs are written to the same file in turn. The sealed text opens to its clear form
    // through the key file kept for iniName, and unsealed text is returned as it is.
    for (const auto& [stored, expected] : {std::pair<std::string, std::string>{sealed, "key pass"},
                                           std::pair<std::string, std::string>{"clear pass", "clear pass"}}) {
        TIniFile ini(iniName);
        ini.WriteString("FormMain", "NetworkSslPassword_Text", stored);
        // Writes the change to disk, so that the separate TIniFile built for the read sees it.
        ini.UpdateFile();
        const TEngineSettings settings = ReadEngineSettings(TIniFile(iniName), '.');
        EXPECT_EQ(settings.NetworkSslPassword_Text, expected);
        EXPECT_EQ(settings.PasswordError, "");
    }
}

TEST(EngineSettings, SealedPasswordWithoutItsKeyReadsEmptyWithTheReason)
{
    QTemporaryDir dir;
    const std::string iniName = dir.filePath("pylfex5.ini").toStdString();
    TIniFile ini(iniName);
    ini.WriteString("FormMain", "NetworkSslPassword_Text", SealSecretSetting(iniName, "key pass"));
    ini.UpdateFile();
    // Without its key file the sealed text cannot be opened.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(SecretKeyFileName(iniName))));
    const TEngineSettings settings = ReadEngineSettings(TIniFile(iniName), '.');
    EXPECT_EQ(settings.NetworkSslPassword_Text, "");
    // rfind at position 0 checks only that the reason starts with this prefix; whatever follows is
    // not checked.
    EXPECT_EQ(settings.PasswordError.rfind("Private Key Password Not Read - Cannot Read Key File ", 0), 0u);
    // The clear password must never appear in the reason.
    EXPECT_EQ(settings.PasswordError.find("key pass"), std::string::npos);
}

// The key is read in the folder the run holds, as the settings are: a folder moved aside, with a copy
// that lacks the key put in its place, still opens the run's password.
TEST(EngineSettings, SealedPasswordIsOpenedWithTheKeyOfTheHeldFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("wf");
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::string iniName = (folder + "/pylfex5.ini").toStdString();
    TIniFile ini(iniName);
    ini.WriteString("FormMain", "NetworkSslPassword_Text", SealSecretSetting(iniName, "key pass"));
    ini.UpdateFile();
    // Opened before the move, the held folder keeps to the original, later wf.old, which still has
    // the key; the copy put at wf has only the ini.
    const THeldFolder held(folder.toStdString());
    ASSERT_TRUE(held.IsOpen());
    ASSERT_TRUE(QDir(dir.path()).rename("wf", "wf.old"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(dir.filePath("wf.old/pylfex5.ini"), folder + "/pylfex5.ini"));

    // held.File gives the ini's path within the held folder, so the key is also looked up there
    // rather than in the new wf.
    const TEngineSettings settings = ReadEngineSettings(TIniFile(held.File("pylfex5.ini")), '.');
    EXPECT_EQ(settings.NetworkSslPassword_Text, "key pass");
    EXPECT_EQ(settings.PasswordError, "");
}
