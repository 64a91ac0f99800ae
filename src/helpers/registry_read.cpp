/*
 * Splits Path at its last backslash, so "A\B\C" reads value "C" of key "A\B", and reads it from
 * the registry store, provided Access holds KEY_QUERY_VALUE.
 */
#include "helpers/registry_read.h"

std::string ReadRegistryText(RegistryRoot RootKey, const std::string& Path, std::uint32_t Access)
{
    if ((Access & KEY_QUERY_VALUE) == 0) {
        return {};
    }
    const size_t delim = Path.rfind('\\');
    const std::string keyPath = delim == std::string::npos ? std::string() : Path.substr(0, delim);
    const std::string valueName = delim == std::string::npos ? Path : Path.substr(delim + 1);
    return RegistryStoreRead(RootKey, keyPath, valueName).value_or(std::string());
}
