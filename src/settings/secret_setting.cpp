#include "settings/secret_setting.h"

#include "helpers/general.h"
#include "platform/code_page.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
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

bool ReadKeyFile(const std::string& path, SecretKey& key, std::string& errText, bool* missing = nullptr)
{
    const int fd = ::open(NativeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (missing != nullptr) {
            *missing = errno == ENOENT;
        }
        errText = "Cannot Read Key File " + path + " - " + LastErrorText();
        return false;
    }
    // One byte more than a key tells a longer file from a whole key.
    std::array<unsigned char, KeySize + 1> buffer{};
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    std::copy_n(buffer.begin(), KeySize, key.bytes.begin());
    OPENSSL_cleanse(buffer.data(), buffer.size());
    if (count != static_cast<ssize_t>(KeySize)) {
        errText = "Key File " + path + " is Damaged";
        return false;
    }
    return true;
}

// Makes the key file owner-only from the start, so the key is never readable by others even for a moment.
void MakeKeyFile(const std::string& path, SecretKey& key)
{
    if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1) {
        throw ESecretSettingError("No Random Bytes for the Key File");
    }
    const int fd = ::open(NativeFileName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        throw ESecretSettingError("Cannot Create Key File " + path + " - " + LastErrorText());
    }
    const bool written = ::write(fd, key.bytes.data(), key.bytes.size()) == static_cast<ssize_t>(KeySize) &&
                         ::fsync(fd) == 0;
    const std::string error = written ? std::string() : LastErrorText();
    ::close(fd);
    if (!written) {
        ::unlink(NativeFileName(path).constData());
        throw ESecretSettingError("Cannot Write Key File " + path + " - " + error);
    }
}

void LoadOrMakeKey(const std::string& path, SecretKey& key)
{
    std::string errText;
    bool missing = false;
    if (ReadKeyFile(path, key, errText, &missing)) {
        return;
    }
    if (!missing) {
        throw ESecretSettingError(errText);
    }
    MakeKeyFile(path, key);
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
    LoadOrMakeKey(SecretKeyFileName(iniFileName), key);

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
    if (!ReadKeyFile(SecretKeyFileName(iniFileName), key, errText)) {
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
