#include "settings/secret_setting.h"

#include "helpers/general.h"
#include "platform/code_page.h"
#include "platform/whole_file.h"
#include "settings/ini_file.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* SealedPrefix = "enc:";
constexpr std::size_t KeySize = 32;
constexpr std::size_t NonceSize = 12;
constexpr std::size_t TagSize = 16;

// Wipes the key when it goes out of scope.
struct SecretKey
{
    std::array<unsigned char, KeySize> bytes{};
    ~SecretKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string ModeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

enum class TKeyFileState
{
    Read,   // the key was read
    Absent, // no key file, or an empty one left by a crash before a key was written
    Refused,
};

// The owner and group of the settings file that the key seals, when there is one.
std::optional<TFileOwner> SettingsOwner(const std::string& iniFileName)
{
    struct stat status = {};
    if (::stat(NativeFileName(iniFileName).constData(), &status) != 0) {
        return std::nullopt;
    }
    return TFileOwner{status.st_uid, status.st_gid};
}

// A key file is this user's. A run as root in another user's folder uses that user's key as well, the one
// the settings file's owner has: the user's own runs go on reading what root sealed there.
bool KeyOwnerAccepted(uid_t keyOwner, const std::string& iniFileName)
{
    const uid_t user = ::geteuid();
    if (keyOwner == user) {
        return true;
    }
    const std::optional<TFileOwner> settingsOwner = SettingsOwner(iniFileName);
    return user == 0 && settingsOwner && settingsOwner->Uid == keyOwner;
}

// Reads the key from a regular file of 32 bytes that belongs to this user (see KeyOwnerAccepted) and that no
// other user may read or write, as tools that keep keys require.
TKeyFileState ReadKeyFile(const std::string& iniFileName, SecretKey& key, std::string& errText)
{
    const std::string path = SecretKeyFileName(iniFileName);
    const int fd = ::open(NativeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const bool missing = errno == ENOENT;
        errText = "Cannot Read Key File " + path + " - " + LastErrorText();
        return missing ? TKeyFileState::Absent : TKeyFileState::Refused;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0) {
        errText = "Cannot Read Key File " + path + " - " + LastErrorText();
        ::close(fd);
        return TKeyFileState::Refused;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        errText = "Key File " + path + " is Not a Plain File";
        return TKeyFileState::Refused;
    }
    if (!KeyOwnerAccepted(status.st_uid, iniFileName)) {
        ::close(fd);
        errText = "Key File " + path + " Belongs to Another User (uid " + std::to_string(status.st_uid) +
                  ") - Only Its Owner May Use It";
        return TKeyFileState::Refused;
    }
    if (status.st_size == 0) {
        ::close(fd);
        errText = "Key File " + path + " is Empty";
        return TKeyFileState::Absent;
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        errText = "Key File " + path + " is Open to Other Users (Mode " + ModeText(status.st_mode) +
                  ") - Allow Its Owner Only (Mode 0600)";
        return TKeyFileState::Refused;
    }
    // One byte more than a key tells a longer file from a whole key.
    std::array<unsigned char, KeySize + 1> buffer{};
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    std::copy_n(buffer.begin(), KeySize, key.bytes.begin());
    OPENSSL_cleanse(buffer.data(), buffer.size());
    if (count != static_cast<ssize_t>(KeySize)) {
        errText = "Key File " + path + " is Damaged";
        return TKeyFileState::Refused;
    }
    return TKeyFileState::Read;
}

// Makes the key file owner-only from the start, so that the key is never readable by others even for a
// moment, and whole: the key is written to a new file of its own beside it, which then takes the key
// file's name, so a crash leaves no key file, or an empty one, behind. An empty key file (replaceEmpty)
// is replaced, keeping its owner; otherwise a key file made meanwhile by another save is kept and read.
// A new key file belongs to the settings file's owner where the running user may give it away (root), so
// that a run as root in a user's folder leaves a key that the user's own runs can read.
void MakeKeyFile(const std::string& iniFileName, SecretKey& key, bool replaceEmpty)
{
    const std::string path = SecretKeyFileName(iniFileName);
    if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1) {
        throw ESecretSettingError("No Random Bytes for the Key File");
    }
    const std::string_view keyBytes(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
    const TFileWriteResult result =
        WriteWholeFile(NativeFileName(path).toStdString(), keyBytes,
                       {replaceEmpty ? TFilePlacement::Replace : TFilePlacement::KeepExisting,
                        S_IRUSR | S_IWUSR, SettingsOwner(iniFileName)});
    if (result == TFileWriteResult::Existed) {
        std::string errText;
        if (ReadKeyFile(iniFileName, key, errText) != TKeyFileState::Read) {
            throw ESecretSettingError(errText);
        }
        return;
    }
    if (result == TFileWriteResult::Failed) {
        throw ESecretSettingError("Cannot Write Key File " + path + " - " + LastErrorText());
    }
}

void LoadOrMakeKey(const std::string& iniFileName, SecretKey& key)
{
    std::string errText;
    switch (ReadKeyFile(iniFileName, key, errText)) {
    case TKeyFileState::Read:
        return;
    case TKeyFileState::Refused:
        throw ESecretSettingError(errText);
    case TKeyFileState::Absent:
        break;
    }
    struct stat status = {};
    const bool empty = ::lstat(NativeFileName(SecretKeyFileName(iniFileName)).constData(), &status) == 0;
    MakeKeyFile(iniFileName, key, empty);
}

} // namespace

std::string SecretKeyFileName(const std::string& iniFileName)
{
    return iniFileName + ".key";
}

bool IsSealedSetting(const std::string& stored)
{
    return stored.rfind(SealedPrefix, 0) == 0;
}

std::string SealSecretSetting(const std::string& iniFileName, const std::string& plain)
{
    if (plain.empty()) {
        return {};
    }
    SecretKey key;
    LoadOrMakeKey(iniFileName, key);

    QByteArray sealed(static_cast<qsizetype>(NonceSize + plain.size() + TagSize), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    const CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    const bool done =
        context && RAND_bytes(out, NonceSize) == 1 &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), out) == 1 &&
        EVP_EncryptUpdate(context.get(), out + NonceSize, &length,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), out + NonceSize + length, &finalLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize, out + NonceSize + plain.size()) == 1;
    if (!done) {
        throw ESecretSettingError("Cannot Seal the Secret Setting");
    }
    return SealedPrefix + sealed.toBase64().toStdString();
}

bool OpenSecretSetting(const std::string& iniFileName, const std::string& stored, std::string& plain,
                       std::string& errText)
{
    plain.clear();
    errText.clear();
    if (!IsSealedSetting(stored)) {
        plain = stored;
        return true;
    }
    const QByteArray::FromBase64Result base64 = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(stored.substr(std::char_traits<char>::length(SealedPrefix))),
        QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& decoded = base64.decoded;
    if (!base64 || decoded.size() < static_cast<qsizetype>(NonceSize + TagSize)) {
        errText = "Sealed Setting is Damaged";
        return false;
    }
    SecretKey key;
    if (ReadKeyFile(iniFileName, key, errText) != TKeyFileState::Read) {
        return false;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(decoded.constData());
    const std::size_t textSize = static_cast<std::size_t>(decoded.size()) - NonceSize - TagSize;
    std::string opened(textSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(opened.data());
    QByteArray tag = decoded.right(TagSize);
    const CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    const bool done =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), in) == 1 &&
        EVP_DecryptUpdate(context.get(), out, &length, in + NonceSize, static_cast<int>(textSize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), out + length, &finalLength) == 1;
    if (!done) {
        OPENSSL_cleanse(opened.data(), opened.size());
        errText = "Sealed Setting Does Not Match Key File " + SecretKeyFileName(iniFileName);
        return false;
    }
    plain = std::move(opened);
    return true;
}

bool SealSecretTypedInTheClear(TIniFile& ini, const std::string& section, const std::string& key,
                               std::string& errText)
{
    errText.clear();
    const std::string stored = ini.ReadString(section, key, "");
    if (stored.empty() || IsSealedSetting(stored)) {
        return true;
    }
    try {
        ini.WriteString(section, key, SealSecretSetting(ini.FileName(), stored));
    } catch (const ESecretSettingError& error) {
        errText = error.Message();
        return false;
    }
    return true;
}
