#pragma once

#include "platform/registry_store.h"

#include <cstdint>
#include <string>

inline constexpr RegistryRoot HKEY_LOCAL_MACHINE = RegistryRoot::LocalMachine;
// The access right that allows reading a key's values.
inline constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;

// One text value of the registry. Path is the key path and the value name joined by "\"; a Path without
// "\" names a value of the root key. A key opened without KEY_QUERY_VALUE in Access cannot be read. Any
// failure (missing key or value, unreadable store) gives an empty text.
std::string ReadRegistryText(RegistryRoot RootKey, const std::string& Path, std::uint32_t Access);
