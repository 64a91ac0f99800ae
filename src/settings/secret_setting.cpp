#include "settings/secret_setting.h"

#include "helpers/general.h"
#include "platform/unique_fd.h"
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

// The key file beside the settings file.
TFileAt KeyFile(const TFileAt& iniFile)
{
    return iniFile.Beside(SecretKeyFileName(iniFile.Name()));
}

// The owner and group of the settings file that the key seals, when there is one.
std::optional<TFileOwner> SettingsOwner(const TFileAt& iniFile)
{
    struct stat status = {};
    if (::fstatat(iniFile.FolderFd(), iniFile.NativeName().c_str(), &status, 0) != 0) {
        return std::nullopt;
    }
    return TFileOwner{status.st_uid, status.st_gid};
}

// Whose key seals the settings: the running user's. A run as root seals a user's settings with that user's
// key, the one the settings file's owner has, so that the user's own runs go on reading what root sealed
// there; root's own key would be of no use to them.
uid_t KeyOwner(const TFileAt& iniFile)
{
    const uid_t user = ::geteuid();
    const std::optional<TFileOwner> settingsOwner = SettingsOwner(iniFile);
    return user == 0 && settingsOwner ? settingsOwner->Uid : user;
}

// Reads the key from a regular file of 32 bytes that belongs to the key's owner (see KeyOwner) and that no
// other user may read or write, as tools that keep keys require.
TKeyFileState ReadKeyFile(const TFileAt& iniFile, SecretKey& key, std::string& errText)
{
    const TFileAt keyFile = KeyFile(iniFile);
    const std::string path = keyFile.ShownName();
    const TUniqueFd fd(::openat(keyFile.FolderFd(), keyFile.NativeName().c_str(),
                                O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.IsOpen()) {
        const bool missing = errno == ENOENT;
        errText = "Cannot Read Key File " + path + " - " + LastErrorText();
        return missing ? TKeyFileState::Absent : TKeyFileState::Refused;
    }
    struct stat status = {};
    if (::fstat(fd.Get(), &status) != 0) {
        errText = "Cannot Read Key File " + path + " - " + LastErrorText();
        return TKeyFileState::Refused;
    }
    if (!S_ISREG(status.st_mode)) {
        errText = "Key File " + path + " is Not a Plain File";
        return TKeyFileState::Refused;
    }
    if (status.st_uid != KeyOwner(iniFile)) {
        errText = "Key File " + path + " Belongs to Another User (uid " + std::to_string(status.st_uid) +
                  ") - Only Its Owner May Use It";
        return TKeyFileState::Refused;
    }
    if (status.st_size == 0) {
        errText = "Key File " + path + " is Empty";
        return TKeyFileState::Absent;
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        errText = "Key File " + path + " is Open to Other Users (Mode " + ModeText(status.st_mode) +
                  ") - Allow Its Owner Only (Mode 0600)";
        return TKeyFileState::Refused;
    }
    // One byte more than a key tells a longer file from a whole key.
    std::array<unsigned char, KeySize + 1> buffer{};
    const ssize_t count = ::read(fd.Get(), buffer.data(), buffer.size());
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
void MakeKeyFile(const TFileAt& iniFile, SecretKey& key, bool replaceEmpty)
{
    const TFileAt keyFile = KeyFile(iniFile);
    if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1) {
        throw ESecretSettingError("No Random Bytes for the Key File");
    }
    const std::string_view keyBytes(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
    const TFileWriteResult result =
        WriteWholeFile(keyFile.FolderFd(), keyFile.NativeName(), keyBytes,
                       {replaceEmpty ? TFilePlacement::Replace : TFilePlacement::KeepExisting,
                        S_IRUSR | S_IWUSR, SettingsOwner(iniFile)});
    if (result == TFileWriteResult::Existed) {
        std::string errText;
        if (ReadKeyFile(iniFile, key, errText) != TKeyFileState::Read) {
            throw ESecretSettingError(errText);
        }
        return;
    }
    if (result == TFileWriteResult::Failed) {
        throw ESecretSettingError("Cannot Write Key File " + keyFile.ShownName() + " - " + LastErrorText());
    }
}

void LoadOrMakeKey(const TFileAt& iniFile, SecretKey& key)
{
    std::string errText;
    switch (ReadKeyFile(iniFile, key, errText)) {
    case TKeyFileState::Read:
        return;
    case TKeyFileState::Refused:
        throw ESecretSettingError(errText);
    case TKeyFileState::Absent:
        break;
    }
    const TFileAt keyFile = KeyFile(iniFile);
    struct stat status = {};
    const bool empty =
        ::fstatat(keyFile.FolderFd(), keyFile.NativeName().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    MakeKeyFile(iniFile, key, empty);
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

std::string SealSecretSetting(const TFileAt& iniFile, const std::string& plain)
{
    if (plain.empty()) {
        return {};
    }
    SecretKey key;
    LoadOrMakeKey(iniFile, key);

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

bool OpenSecretSetting(const TFileAt& iniFile, const std::string& stored, std::string& plain,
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
    if (ReadKeyFile(iniFile, key, errText) != TKeyFileState::Read) {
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
        errText = "Sealed Setting Does Not Match Key File " + KeyFile(iniFile).ShownName();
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
        ini.WriteString(section, key, SealSecretSetting(ini.File(), stored));
    } catch (const ESecretSettingError& error) {
        errText = error.Message();
        return false;
    }
    return true;
}
