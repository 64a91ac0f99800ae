/*
 * Explains why a load of the channel table gives nothing to send, testing causes in a fixed order:
 * an unreadable file, a missing main section, no data type, and otherwise no channel that can run.
 */
#include "engine/nothing_to_send.h"

#include "engine/channel_table.h"
#include "engine/engine_settings.h"
#include "settings/ini_file.h"

std::string SettingsReadFailureText(const TIniFile& ini)
{
    const std::string reason = ini.ReadFailure();
    return reason.empty() ? std::string() : "Cannot Read Settings File " + ini.FileName() + " - " + reason;
}

std::string NothingToSendText(const TIniFile& ini, const TChannelTables& tables)
{
    if (tables.TotChannels > 0) {
        return {};
    }
    // A read failure is reported ahead of the "Must Specify" cases, so the system's reason is what
    // the log shows.
    if (std::string readFailure = SettingsReadFailureText(ini); !readFailure.empty()) {
        return readFailure;
    }
    const std::string mustSpecify = "Must Specify Settings First - ";
    if (!ini.HasSection(MainSection)) {
        return mustSpecify + "no section [" + MainSection + "] in " + ini.FileName();
    }
    if (tables.DataTypes.empty()) {
        return mustSpecify + "no data type in " + ini.FileName();
    }
    return mustSpecify + "no channel to run in " + ini.FileName();
}
