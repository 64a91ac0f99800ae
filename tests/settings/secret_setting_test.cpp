#include "settings/secret_setting.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

class SecretSettingTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::string iniName = dir.filePath("pylfex5.ini").toStdString();
    QString keyName = QString::fromStdString(SecretKeyFileName(iniName));
};

TEST_F(SecretSettingTest, SealedValueOpensAgainAndHidesTheSecret)
{
    const std::string secret = "p\xe4ss word=;|";
    const std::string sealed = SealSecretSetting(iniName, secret);
    EXPECT_EQ(sealed.rfind("enc:", 0), 0u);
    EXPECT_EQ(sealed.find("ss word"), std::string::npos);
    EXPECT_NE(SealSecretSetting(iniName, secret), sealed); // a fresh nonce every time
    std::string plain;
    std::string errText;
    EXPECT_TRUE(OpenSecretSetting(iniName, sealed, plain, errText));
    EXPECT_EQ(plain, secret);
    EXPECT_EQ(errText, "");
}

TEST_F(SecretSettingTest, KeyFileIsMadeOnceAndReadableByItsOwnerOnly)
{
    EXPECT_EQ(SealSecretSetting(iniName, ""), "");
    EXPECT_FALSE(QFile::exists(keyName));
    SealSecretSetting(iniName, "a");
    ASSERT_TRUE(QFile::exists(keyName));
    EXPECT_EQ(QFileInfo(keyName).size(), 32);
    EXPECT_EQ(QFile::permissions(keyName) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                               QFile::WriteUser),
              QFile::Permissions());
    QFile key(keyName);
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    const QByteArray first = key.readAll();
    key.close();
    SealSecretSetting(iniName, "b");
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(key.readAll(), first);
}

TEST_F(SecretSettingTest, ClearValuePassesAndBadSealedValuesAreRefused)
{
    std::string plain;
    std::string errText;
    EXPECT_TRUE(OpenSecretSetting(iniName, "typed in clear", plain, errText));
    EXPECT_EQ(plain, "typed in clear");

    const std::string sealed = SealSecretSetting(iniName, "secret");
    QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(sealed.substr(4)));
    bytes[14] = static_cast<char>(bytes[14] ^ 1);
    const std::string tampered = "enc:" + bytes.toBase64().toStdString();
    const struct
    {
        std::string stored;
        const char* reasonStart;
    } cases[] = {
        {"enc:***", "Sealed Setting is Damaged"},
        {"enc:AAAA", "Sealed Setting is Damaged"},
        {tampered, "Sealed Setting Does Not Match Key File "},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(OpenSecretSetting(iniName, c.stored, plain, errText)) << c.stored;
        EXPECT_EQ(plain, "");
        EXPECT_EQ(errText.rfind(c.reasonStart, 0), 0u) << errText;
    }
    ASSERT_TRUE(QFile::remove(keyName));
    EXPECT_FALSE(OpenSecretSetting(iniName, sealed, plain, errText));
    EXPECT_EQ(errText.rfind("Cannot Read Key File ", 0), 0u);
}
