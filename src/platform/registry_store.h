#pragma once

#include <optional>
#include <string>

// The machine-wide registry, kept as an INI-form file: a section is a key path ("Software\Tarvelo-Systems"),
// a key in it is a value name, and every value is text. Values written before the first section belong
// to the root key itself. Key paths and value names match without regard to case, as in the registry. The
// file is UTF-8, like every configuration file on Linux; values come back in the program's code page.

enum class RegistryRoot
{
    LocalMachine,
};

// /etc/tarvelo-systems/registry.ini, or the file named by the environment variable PYLFEX5_REGISTRY.
std::string RegistryStoreFileName(RegistryRoot root);

// The value's text; nothing when the file, the key or the value is missing or the file cannot be read.
std::optional<std::string> RegistryStoreRead(RegistryRoot root, const std::string& keyPath,
                                             const std::string& valueName);
