#include "engine/engine_settings.h"
#include "settings/ini_file.h"
#include "settings/secret_setting.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEngineSettings ReadFrom(const std::string& section, char decimalSeparator = '.')
{
    QTemporaryDir dir;
    QFile file(dir.filePath("pylfex5.ini"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("[FormMain]\r\n" + section).c_str());
    file.close();
    return ReadEngineSettings(TIniFile(dir.filePath("pylfex5.ini").toStdString()), decimalSeparator);
}

TEST(EngineSettings, MissingKeysGiveTheEngineDefaults)
{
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
    const Case cases[] = {
        {"NetworkGapMin_Value=30\r\nNetworkGapMax_Value=30\r\n", 30, 30},
        {"NetworkGapMin_Value=10\r\nNetworkGapMax_Value=20\r\n", 10, 20},
        {"NetworkGapMin_Value=40\r\nNetworkGapMax_Value=20\r\n", 5, 60},
        {"NetworkGapMin_Value=0\r\nNetworkGapMax_Value=20\r\n", 5, 60},
        {"NetworkGapMin_Value=3\r\nNetworkGapMax_Value=0\r\n", 5, 60},
        {"NetworkGapMin_Value=90\r\n", 5, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const TEngineSettings settings = ReadFrom(c.stored);
        EXPECT_EQ(settings.NetworkGapMin_Value, c.gapMin);
        EXPECT_EQ(settings.NetworkGapMax_Value, c.gapMax);
    }
}

// A retry wait under 5 seconds runs as 60, and the read says so; the value itself stays as stored.
TEST(EngineSettings, ARetryWaitThatIsReplacedIsSaid)
{
    const struct
    {
        const char* stored;
        std::int32_t used;
        std::vector<std::string> said;
    } cases[] = {
        {"", 30, {}},
        {"NetworkWaitSecs_Value=5\r\n", 5, {}},
        {"NetworkWaitSecs_Value=many\r\n", 30, {}},
        {"NetworkWaitSecs_Value=2\r\n", 60, {"NetworkWaitSecs_Value 2 Under 5, Taken as 60"}},
        {"NetworkWaitSecs_Value=4.9\r\n", 60, {"NetworkWaitSecs_Value 4.9 Under 5, Taken as 60"}},
        {"NetworkWaitSecs_Value=-30\r\n", 60, {"NetworkWaitSecs_Value -30 Under 5, Taken as 60"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const TEngineSettings settings = ReadFrom(c.stored);
        EXPECT_EQ(RetryWaitSecsOf(settings.NetworkWaitSecs_Value), c.used);
        EXPECT_EQ(settings.ReplacedValues, c.said);
    }
}

} // namespace

TEST(EngineSettings, SealedPasswordIsOpenedAndAClearOneReadAsItIs)
{
    QTemporaryDir dir;
    const std::string iniName = dir.filePath("pylfex5.ini").toStdString();
    const std::string sealed = SealSecretSetting(iniName, "key pass");
    for (const auto& [stored, expected] : {std::pair<std::string, std::string>{sealed, "key pass"},
                                           std::pair<std::string, std::string>{"clear pass", "clear pass"}}) {
        TIniFile ini(iniName);
        ini.WriteString("FormMain", "NetworkSslPassword_Text", stored);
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
    ASSERT_TRUE(QFile::remove(QString::fromStdString(SecretKeyFileName(iniName))));
    const TEngineSettings settings = ReadEngineSettings(TIniFile(iniName), '.');
    EXPECT_EQ(settings.NetworkSslPassword_Text, "");
    EXPECT_EQ(settings.PasswordError.rfind("Private Key Password Not Read - Cannot Read Key File ", 0), 0u);
    EXPECT_EQ(settings.PasswordError.find("key pass"), std::string::npos);
}
