#pragma once

#include <map>
#include <optional>
#include <string>

// The properties ("E:" lines) of one device in the udev database file at dataFile, such as
// /run/udev/data/c4:64 for a character device or /run/udev/data/n2 for a network interface. Empty when
// udev keeps no entry for it.
std::map<std::string, std::string> ReadUdevProperties(const std::string& dataFile);

// A name udev gives a device's model ("MODEL") or vendor ("VENDOR"): the hardware database's name, else the
// device's own string, else udev's cleaned-up form of it. Nothing when udev knows none.
std::optional<std::string> UdevNameOf(const std::map<std::string, std::string>& properties,
                                      const std::string& kind);
