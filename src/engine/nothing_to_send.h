#pragma once

#include <string>

class TIniFile;
struct TChannelTables;

// "Cannot Read Settings File", the file and the system's reason, when the file exists but could not be
// read; else empty.
std::string SettingsReadFailureText(const TIniFile& ini);

// What keeps a run from sending anything, after a load of the channel table from the settings file: the
// file could not be read, or it holds no section "FormMain", no data type or no channel that can run.
// Empty when a channel was loaded.
std::string NothingToSendText(const TIniFile& ini, const TChannelTables& tables);
