#pragma once

#include "engine/text_file_lines.h"

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

enum class TTextFileOutcome
{
    Loaded,
    TooLarge,
    Failed, // not a regular file, or opening or reading it failed
};

struct TTextFileOpen
{
    TTextFileOutcome Outcome = TTextFileOutcome::Failed;
    std::shared_ptr<const TTextFileLines> Lines; // set when loaded
};

// The text files that one load of the channel table has read, by the identity of the opened file, so that
// every channel that names a file, under any of its names, shares one copy of it. A table serves one load
// only: a file changed since is read anew at the next.
class TTextFileTable
{
public:
    TTextFileOpen Open(const std::string& name);

private:
    struct TFileIdentity
    {
        std::uint64_t Device = 0;
        std::uint64_t Inode = 0;
        std::int64_t Size = 0;
        std::int64_t ModifiedSec = 0;
        std::int64_t ModifiedNsec = 0;
        auto operator<=>(const TFileIdentity&) const = default;
    };

    std::map<TFileIdentity, std::shared_ptr<const TTextFileLines>> read_;
};
