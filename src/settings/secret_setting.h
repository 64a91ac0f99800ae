#pragma once

#include "platform/exception.h"
#include "platform/file_at.h"

#include <string>
#include <utility>

class TIniFile;

// A secret could not be sealed: the key file could not be made or the cipher failed.
class ESecretSettingError : public Exception
{
public:
    explicit ESecretSettingError(std::string message)
        : Exception("ESecretSettingError", std::move(message))
    {
    }
};

// Secrets of the settings file (the private key password) are stored sealed with AES-256-GCM as "enc:" and
// base64 of nonce, cipher text and tag. The key is 32 random bytes in a file readable by its owner only,
// beside the settings file (its name with ".key" appended), made on the first seal. The key file is the
// owner's: the owner of the settings file it seals for a run as root, the running user's for any other.
std::string SecretKeyFileName(const std::string& iniFileName);

// An empty secret stays empty. Throws ESecretSettingError when the key file cannot be made or read.
std::string SealSecretSetting(const TFileAt& iniFile, const std::string& plain);

// Whether the stored value is a sealed one.
bool IsSealedSetting(const std::string& stored);

// A value stored in the clear passes as it is. A sealed value that cannot be opened (no key, another key,
// a damaged value) gives false and the reason, which never holds the secret.
bool OpenSecretSetting(const TFileAt& iniFile, const std::string& stored, std::string& plain,
                       std::string& errText);

// A secret that the file holds in the clear, typed there by hand, is sealed in the file's text, as the
// settings window seals what it saves: every save of the file calls this. False, with the reason, when it
// cannot be sealed; the value then stays as it is.
bool SealSecretTypedInTheClear(TIniFile& ini, const std::string& section, const std::string& key,
                               std::string& errText);
