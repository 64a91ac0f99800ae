/*
 * Tests sealing of secret settings. SealSecretSetting turns a text into "enc:" followed by Base64,
 * using a 32-byte key file whose name SecretKeyFileName derives from the settings path.
 * OpenSecretSetting turns such a value back, reporting failure through its bool result and an
 * error text, while SealSecretSetting throws ESecretSettingError. The key is made on the first
 * non-empty seal and kept after that. Both calls refuse a key file that is open to group or
 * others, owned by the wrong user, or not a plain file, and an empty key file counts as absent.
 * Root cases check that the key belongs to the owner of the settings file, so that user's own runs
 * can open what root sealed.
 */
#include "settings/secret_setting.h"
#include "unprivileged_user.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

// dir must stay declared first. Members are initialized in declaration order and both names below
// are built from dir, so moving it lower would use it before it is constructed.
class SecretSettingTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::string iniName = dir.filePath("pylfex5.ini").toStdString();
    QString keyName = QString::fromStdString(SecretKeyFileName(iniName));
};

// The secret holds a byte above 0x7F, a space and punctuation. The sealed text starts with "enc:"
// and does not contain the plain text. Opening it returns true, the same bytes and an empty error
// text.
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

// An empty secret seals to an empty string and creates no key. The first non-empty seal creates a
// 32-byte key with no group or other bits, and a later seal reuses it byte for byte. Masking out
// the owner and user bits leaves only the group and other bits, which must be zero.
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
    // A value without the "enc:" prefix passes through unchanged, and the call returns true.
    EXPECT_TRUE(OpenSecretSetting(iniName, "typed in clear", plain, errText));
    EXPECT_EQ(plain, "typed in clear");

    const std::string sealed = SealSecretSetting(iniName, "secret");
    // Decodes the part after "enc:", flips the lowest bit of one byte and encodes it again. The
    // result is still well-formed Base64 but is reported as not matching the key.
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
    // "enc:***" is not Base64, and "enc:AAAA" decodes to only three bytes; both count as damaged.
    // Each refusal leaves plain empty, and rfind with position 0 checks that the error text starts
    // with the expected reason.
    for (const auto& c : cases) {
        EXPECT_FALSE(OpenSecretSetting(iniName, c.stored, plain, errText)) << c.stored;
        EXPECT_EQ(plain, "");
        EXPECT_EQ(errText.rfind(c.reasonStart, 0), 0u) << errText;
    }
    ASSERT_TRUE(QFile::remove(keyName));
    // With the key file deleted, opening a sealed value is refused with a text that starts "Cannot
    // Read Key File ".
    EXPECT_FALSE(OpenSecretSetting(iniName, sealed, plain, errText));
    EXPECT_EQ(errText.rfind("Cannot Read Key File ", 0), 0u);
}

TEST_F(SecretSettingTest, AKeyFileOpenToOthersOrOfAnotherUserIsRefused)
{
    const std::string sealed = SealSecretSetting(iniName, "secret");
    const QByteArray native = QFile::encodeName(keyName);
    std::string plain;
    std::string errText;
    // Each mode in the list gives read or write to group or others. Open refuses each one and
    // prints the mode, and Seal throws an exception carrying the same text. Mode 0400, owner-read
    // only, is accepted afterwards.
    for (const mode_t mode : {0640, 0604, 0620, 0602, 0644, 0660}) {
        ASSERT_EQ(::chmod(native.constData(), mode), 0);
        char modeText[8];
        // Prints the mode as four octal digits, so 0640 becomes "0640", as the message shows it.
        std::snprintf(modeText, sizeof modeText, "%04o", static_cast<unsigned>(mode));
        EXPECT_FALSE(OpenSecretSetting(iniName, sealed, plain, errText)) << modeText;
        EXPECT_EQ(plain, "");
        EXPECT_EQ(errText, "Key File " + keyName.toStdString() + " is Open to Other Users (Mode " + modeText +
                               ") - Allow Its Owner Only (Mode 0600)");
        try {
            SealSecretSetting(iniName, "another");
            ADD_FAILURE() << "sealed with a key file of mode " << modeText;
        } catch (const ESecretSettingError& error) {
            EXPECT_EQ(error.Message(), errText);
        }
    }
    ASSERT_EQ(::chmod(native.constData(), 0400), 0);
    EXPECT_TRUE(OpenSecretSetting(iniName, sealed, plain, errText)) << errText;
    EXPECT_EQ(plain, "secret");

    // Another user's key file, which only root can make here.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing a file's owner needs root";
    }
    ASSERT_EQ(::chmod(native.constData(), 0600), 0);
    // Gives the key to uid 65534 and leaves its group unchanged (gid -1). The mode stays 0600, so
    // only the owner is wrong.
    ASSERT_EQ(::chown(native.constData(), 65534, static_cast<gid_t>(-1)), 0);
    EXPECT_FALSE(OpenSecretSetting(iniName, sealed, plain, errText));
    EXPECT_EQ(errText, "Key File " + keyName.toStdString() +
                           " Belongs to Another User (uid 65534) - Only Its Owner May Use It");
    EXPECT_THROW(SealSecretSetting(iniName, "another"), ESecretSettingError);
    QFile key(keyName);
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    // The refused seal left the 32-byte key in place.
    EXPECT_EQ(key.size(), 32);
}

// Root seals a user's settings only with that user's key, the one of the settings file's owner, and
// refuses its own key there as any user refuses another's: the user's own runs could not read it.
TEST_F(SecretSettingTest, RootSealsOnlyWithTheKeyOfTheSettingsFilesOwner)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root runs in another user's folder";
    }
    constexpr uid_t Nobody = 65534;
    const QByteArray nativeIni = QFile::encodeName(QString::fromStdString(iniName));
    const QByteArray nativeKey = QFile::encodeName(keyName);
    const struct
    {
        const char* settings; // the settings file's owner, or none
        uid_t keyOwner;
        bool used;
    } cases[] = {
        {"nobody", 0, false}, {"nobody", Nobody, true}, {"root", 0, true}, {"root", Nobody, false}, {"none", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " settings, key of uid " + std::to_string(c.keyOwner));
        // Each pass starts with neither file present, so a key made or kept by an earlier row
        // cannot carry over.
        QFile::remove(QString::fromStdString(iniName));
        QFile::remove(keyName);
        if (std::string(c.settings) != "none") {
            QFile settings(QString::fromStdString(iniName));
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            settings.close();
            ASSERT_EQ(::chown(nativeIni.constData(), std::string(c.settings) == "root" ? 0 : Nobody, 0), 0);
        }
        QFile key(keyName);
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        // A key of 32 'k' bytes with mode 0600, so only its owner decides the row.
        key.write(QByteArray(32, 'k'));
        key.close();
        ASSERT_EQ(::chmod(nativeKey.constData(), 0600), 0);
        ASSERT_EQ(::chown(nativeKey.constData(), c.keyOwner, 0), 0);

        std::string sealed;
        std::string refusal;
        try {
            sealed = SealSecretSetting(iniName, "secret");
        } catch (const ESecretSettingError& error) {
            refusal = error.Message();
        }
        // A refused seal must leave the key exactly as it was.
        EXPECT_EQ(refusal, c.used ? "" : "Key File " + keyName.toStdString() + " Belongs to Another User (uid " +
                                             std::to_string(c.keyOwner) + ") - Only Its Owner May Use It");
        ASSERT_TRUE(key.open(QIODevice::ReadOnly));
        EXPECT_EQ(key.readAll(), QByteArray(32, 'k')) << "the key stays as it was";
        key.close();
        std::string plain;
        std::string errText;
        // On refusal, sealed stays empty, so plain cannot equal "secret" and the check comes out
        // false, matching used.
        EXPECT_EQ(OpenSecretSetting(iniName, sealed, plain, errText) && plain == "secret", c.used) << errText;
    }
}

TEST_F(SecretSettingTest, AnEmptyKeyFileLeftByACrashIsTakenAsAbsent)
{
    // An empty key file is treated as absent whatever its mode. With mode 0644 it is reported as
    // empty, not as open to others, and Seal replaces it with a new owner-only key.
    for (const mode_t mode : {0600, 0644}) {
        QFile::remove(keyName);
        QFile empty(keyName);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        empty.close();
        ASSERT_EQ(::chmod(QFile::encodeName(keyName).constData(), mode), 0);

        std::string plain;
        std::string errText;
        // "enc:" followed by 40 'A's is well-formed Base64, so the refusal comes from the empty
        // key and not from the value.
        EXPECT_FALSE(OpenSecretSetting(iniName, "enc:" + QByteArray(40, 'A').toStdString(), plain, errText));
        EXPECT_EQ(errText, "Key File " + keyName.toStdString() + " is Empty");

        const std::string sealed = SealSecretSetting(iniName, "after the crash");
        EXPECT_EQ(QFileInfo(keyName).size(), 32);
        EXPECT_EQ(QFile::permissions(keyName) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                   QFile::WriteUser),
                  QFile::Permissions());
        EXPECT_TRUE(OpenSecretSetting(iniName, sealed, plain, errText)) << errText;
        EXPECT_EQ(plain, "after the crash");
        // The key is written beside the key file and then takes its name: nothing else is left.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(keyName).fileName()});
    }
}

TEST_F(SecretSettingTest, AKeyFileThatIsNoPlainFileIsRefused)
{
    // A folder with the key's name is refused by Open and by Seal, even though only its owner may
    // enter it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QFileInfo(keyName).fileName()));
    ASSERT_EQ(::chmod(QFile::encodeName(keyName).constData(), 0700), 0);
    std::string plain;
    std::string errText;
    EXPECT_FALSE(OpenSecretSetting(iniName, "enc:" + QByteArray(40, 'A').toStdString(), plain, errText));
    EXPECT_EQ(errText, "Key File " + keyName.toStdString() + " is Not a Plain File");
    EXPECT_THROW(SealSecretSetting(iniName, "secret"), ESecretSettingError);
}

// A run as root in a user's folder makes the key the user's, the owner of the settings file it seals, and
// reads it: the user's own runs go on reading what root sealed. An empty key file left by a crash stays
// its owner's when it is replaced.
TEST_F(SecretSettingTest, AKeyThatRootMakesInAUsersFolderIsTheUsers)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr uid_t Nobody = 65534;
    constexpr gid_t NoGroup = 65534;
    QFile settings(QString::fromStdString(iniName));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.close();
    // The settings file is given to uid and gid 65534 before any seal, so the key made for it must
    // take that owner.
    ASSERT_EQ(::chown(iniName.c_str(), Nobody, NoGroup), 0);
    // The second pass starts with an empty key file owned by that user, as a crash would leave it.
    // The replacement must keep the uid, the gid and mode 0600.
    for (const bool emptyKeyLeft : {false, true}) {
        SCOPED_TRACE(emptyKeyLeft);
        QFile::remove(keyName);
        if (emptyKeyLeft) {
            QFile empty(keyName);
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
            empty.close();
            ASSERT_EQ(::chown(QFile::encodeName(keyName).constData(), Nobody, NoGroup), 0);
        }
        const std::string sealed = SealSecretSetting(iniName, "secret");
        struct stat status = {};
        ASSERT_EQ(::stat(QFile::encodeName(keyName).constData(), &status), 0);
        EXPECT_EQ(status.st_uid, Nobody);
        EXPECT_EQ(status.st_gid, NoGroup);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(status.st_size, 32);
        std::string plain;
        std::string errText;
        EXPECT_TRUE(OpenSecretSetting(iniName, sealed, plain, errText)) << errText;
        EXPECT_EQ(plain, "secret");
        // Runs only in the death-test child. It drops to the unprivileged user and opens the value
        // root sealed, and the child exits with 0 only if that yields "secret".
        const auto openAsTheUser = [&] {
            const std::string refusal = BecomeUnprivileged(dir.path().toStdString());
            std::string opened;
            std::string reason;
            return refusal.empty() && OpenSecretSetting(iniName, sealed, opened, reason) &&
                   opened == "secret";
        };
        EXPECT_EXIT(std::_Exit(openAsTheUser() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    }
}
