/*
 * Looks up one value in an INI-form file by scanning it line by line while tracking the current
 * section. It returns the first matching entry's trimmed, unquoted value, converted from UTF-8 to
 * the code page. The file is opened and read again on every lookup.
 */
#include "platform/registry_store.h"

#include "platform/code_page.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace {

constexpr const char* kDefaultRegistryFile = "/etc/tarvelo-systems/registry.ini";
constexpr const char* kBlanks = " \t\r";

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// As in other INI files, a value may stand in double quotes to keep its outer blanks.
std::string WithoutQuotes(const std::string& text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

// Every root maps to the same file. An environment variable that is set but empty counts as unset.
std::string RegistryStoreFileName(RegistryRoot /*root*/)
{
    const char* overridden = std::getenv("PYLFEX5_REGISTRY");
    return overridden != nullptr && *overridden != '\0' ? overridden : kDefaultRegistryFile;
}

std::optional<std::string> RegistryStoreRead(RegistryRoot root, const std::string& keyPath,
                                             const std::string& valueName)
{
    std::ifstream file(RegistryStoreFileName(root), std::ios::binary);
    std::string line;
    std::string section;
    // A file that cannot be opened reads as empty, so the lookup gives nullopt.
    while (std::getline(file, line)) {
        line = Trimmed(line);
        // Comment lines start with ';' or '#' after leading blanks. Values before the first header
        // have an empty section and match only an empty keyPath.
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            section = Trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        const size_t equals = line.find('=');
        // Lines without '=' are skipped. The name ends at the first '=', so a value may contain
        // '='. The first match returns, so any later duplicate is never read.
        if (equals == std::string::npos || !SameNameIgnoringCase(section, keyPath) ||
            !SameNameIgnoringCase(Trimmed(line.substr(0, equals)), valueName)) {
            continue;
        }
        const std::string value = WithoutQuotes(Trimmed(line.substr(equals + 1)));
        return QStringToAnsi(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    }
    return std::nullopt;
}
