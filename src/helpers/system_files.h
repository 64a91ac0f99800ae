#pragma once

#include <optional>
#include <string>

// Readers of the one-line files and the links that sysfs describes devices with.

// The first line of the file, without its line end; nothing when it cannot be read.
std::optional<std::string> ReadFirstLine(const std::string& fileName);

// The last part of the path a link points to (a driver's or a bus's name); empty when it is no link.
std::string LinkTargetName(const std::string& linkName);
