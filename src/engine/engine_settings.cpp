/*
 * Reads the engine's general options from the settings file's main section into a TEngineSettings
 * and records each value that is not used as given. Flags and texts are read directly, with the
 * struct's defaults as fallbacks, while numbers go through TNumberKeys, whose messages also land
 * in ReplacedValues. Once every key is read, TellRunReplacements compares each raw number with
 * what RetryAttemptsOf, RetryWaitSecsOf, BoundedNewSessions and the two security functions return,
 * and logs each one that differs. BoundSessionGap then resets an unusable gap pair. The public
 * functions are also the ones that give the values run with, so the log names the same values.
 */
#include "engine/engine_settings.h"

#include "engine/number_keys.h"
#include "engine/replaced_value.h"
#include "engine/whole_setting.h"
#include "netpack/ssl_level_names.h"
#include "settings/ini_file.h"
#include "settings/secret_setting.h"

#include <algorithm>

namespace {

constexpr std::int32_t ShortestRetryWaitSecs = 5;
constexpr std::int32_t DefaultRetryWaitSecs = 60;
constexpr double FewestNewSessions = 1.0;
constexpr double MostNewSessions = 200.0;
constexpr double DefaultNewSessions = 20.0;
constexpr double DefaultGapMin = 5;
constexpr double DefaultGapMax = 60;

// A session gap the engine can draw from: its least value up to its upper bound, neither 0.
void BoundSessionGap(TEngineSettings& settings, char decimalSeparator)
{
    const double gapMin = settings.NetworkGapMin_Value;
    const double gapMax = settings.NetworkGapMax_Value;
    // A usable pair returns without a message. For example, 10 to 5 is logged as "Least Above the
    // Most" and becomes 5 to 60, and 0 to 30 is logged as "With a 0".
    if (gapMin <= gapMax && gapMin != 0 && gapMax != 0) {
        return;
    }
    settings.ReplacedValues.push_back(ReplacedValueText(
        "NetworkGapMin_Value to NetworkGapMax_Value",
        NumberText(gapMin, decimalSeparator) + " to " + NumberText(gapMax, decimalSeparator),
        gapMin > gapMax ? "Least Above the Most, Taken as" : "With a 0, Taken as",
        NumberText(DefaultGapMin, decimalSeparator) + " to " + NumberText(DefaultGapMax, decimalSeparator)));
    settings.NetworkGapMin_Value = DefaultGapMin;
    settings.NetworkGapMax_Value = DefaultGapMax;
}

// Tells the settings that the sessions and the start take otherwise than given. Only a key that holds a
// number can be replaced here, so the value given is its stored text.
void TellRunReplacements(TEngineSettings& settings, const TIniFile& ini)
{
    // The message shows the key's stored text rather than the parsed double, so the log repeats
    // what the file holds. That text is only meaningful because `tell` is used for number keys
    // alone.
    const auto tell = [&settings, &ini](const char* key, bool replaced, const std::string& why,
                                        const std::string& used) {
        if (replaced) {
            settings.ReplacedValues.push_back(
                ReplacedValueText(key, ini.ReadString(MainSection, key, ""), why + ", Taken as", used));
        }
    };
    const std::int32_t attempts = RetryAttemptsOf(settings.NetworkAttempts_Value);
    // The result is compared with the truncated setting, not the raw one, so 2.7 (truncated to 2)
    // is not reported. Only a negative value, such as -3 becoming 0, is reported.
    tell("NetworkAttempts_Value", attempts != TruncSetting(settings.NetworkAttempts_Value), "Under 0",
         std::to_string(attempts) + " (No Limit)");
    const std::int32_t waitSecs = RetryWaitSecsOf(settings.NetworkWaitSecs_Value);
    // For example, 3 is reported as "Under 5" and run as 60, while 5.4 truncates to 5, equals its
    // result and is not reported.
    tell("NetworkWaitSecs_Value", waitSecs != TruncSetting(settings.NetworkWaitSecs_Value),
         "Under " + std::to_string(ShortestRetryWaitSecs), std::to_string(waitSecs));
    const double newSessions = BoundedNewSessions(settings.NetworkNewSess_Value);
    // NaN compares unequal to 20, so a NaN setting is reported as well.
    tell("NetworkNewSess_Value", newSessions != settings.NetworkNewSess_Value,
         "Not from " + std::to_string(TruncSetting(FewestNewSessions)) + " to " +
             std::to_string(TruncSetting(MostNewSessions)),
         std::to_string(TruncSetting(newSessions)));
    const TSslSrvSecurity serverLevel = ServerSecurityOf(settings.NetworkSslSecLevel_ItemIndex);
    // The enum result is compared with the raw index, so any index that was clamped is reported
    // along with the name of the level it became.
    tell("NetworkSslSecLevel_ItemIndex", serverLevel != settings.NetworkSslSecLevel_ItemIndex,
         "Not from 0 to " + std::to_string(SslSrvSecurityNames.size() - 1),
         std::to_string(serverLevel) + " (" + SslSrvSecurityNames[serverLevel] + ")");
    const TSslCliSecurity clientLevel = ClientSecurityOf(settings.NetworkSslCliSecurity_ItemIndex);
    tell("NetworkSslCliSecurity_ItemIndex", clientLevel != settings.NetworkSslCliSecurity_ItemIndex,
         "Not from 0 to " + std::to_string(SslCliSecurityNames.size() - 1),
         std::to_string(clientLevel) + " (" + SslCliSecurityNames[clientLevel] + ")");
}

} // namespace

std::int32_t RetryAttemptsOf(double networkAttempts)
{
    // Any negative truncation becomes 0, which the log calls "No Limit".
    return std::max(0, TruncSetting(networkAttempts));
}

std::int32_t RetryWaitSecsOf(double networkWaitSecs)
{
    const std::int32_t waitSecs = TruncSetting(networkWaitSecs);
    // For example, 4.9 truncates to 4, which is below 5, so the result is 60 rather than 5.
    return waitSecs < ShortestRetryWaitSecs ? DefaultRetryWaitSecs : waitSecs;
}

double BoundedNewSessions(double newSessions)
{
    const bool inRange = newSessions >= FewestNewSessions && newSessions <= MostNewSessions; // false for NaN
    return inRange ? newSessions : DefaultNewSessions;
}

TSslSrvSecurity ServerSecurityOf(std::int32_t itemIndex)
{
    // An index below the first level or above the last is pinned to that end. For example, -1
    // gives sslSrvSecNone.
    return static_cast<TSslSrvSecurity>(
        std::clamp<std::int32_t>(itemIndex, sslSrvSecNone, sslSrvSecTls13Only));
}

TSslCliSecurity ClientSecurityOf(std::int32_t itemIndex)
{
    return static_cast<TSslCliSecurity>(
        std::clamp<std::int32_t>(itemIndex, sslCliSecIgnore, sslCliSecHigh192));
}

TEngineSettings ReadEngineSettings(const TIniFile& ini, char decimalSeparator)
{
    TEngineSettings settings;
    const auto flag = [&ini](const char* key, bool fallback) {
        return ini.ReadBool(MainSection, key, fallback);
    };
    const auto text = [&ini](const char* key) { return ini.ReadString(MainSection, key, ""); };
    // This callback appends the reader's own messages about unreadable numbers, so those appear in
    // ReplacedValues before the ones TellRunReplacements adds.
    const TNumberKeys numbers(ini, MainSection, decimalSeparator, [&settings](const std::string& message) {
        settings.ReplacedValues.push_back(message);
    });

    // Each read passes the member's current value as its fallback, so a missing key keeps the
    // default from TEngineSettings.
    settings.AutoStart_Checked = flag("AutoStart_Checked", settings.AutoStart_Checked);
    settings.SerialDSR_Checked = flag("SerialDSR_Checked", settings.SerialDSR_Checked);
    settings.LogFileEnabled_Checked = flag("LogFileEnabled_Checked", settings.LogFileEnabled_Checked);
    settings.LogFileConn_Checked = flag("LogFileConn_Checked", settings.LogFileConn_Checked);
    settings.LogFileDir_Text = text("LogFileDir_Text");
    settings.NetworkNoPing_Checked = flag("NetworkNoPing_Checked", settings.NetworkNoPing_Checked);
    settings.NetworkIpv6_Checked = flag("NetworkIpv6_Checked", settings.NetworkIpv6_Checked);
    settings.NetworkSslCert_Text = text("NetworkSslCert_Text");
    settings.NetworkSslCAChain_Text = text("NetworkSslCAChain_Text");
    settings.NetworkSslPrvKey_Text = text("NetworkSslPrvKey_Text");
    settings.NetworkAttempts_Value = numbers.Number("NetworkAttempts_Value", settings.NetworkAttempts_Value);
    settings.NetworkWaitSecs_Value = numbers.Number("NetworkWaitSecs_Value", settings.NetworkWaitSecs_Value);
    settings.HttpUserAgent_Text = text("HttpUserAgent_Text");
    settings.NetworkNewSess_Value = numbers.Number("NetworkNewSess_Value", settings.NetworkNewSess_Value);
    settings.NetworkGapMin_Value = numbers.Number("NetworkGapMin_Value", settings.NetworkGapMin_Value);
    settings.NetworkGapMax_Value = numbers.Number("NetworkGapMax_Value", settings.NetworkGapMax_Value);
    settings.NetworkSslCliSecurity_ItemIndex =
        numbers.Integer("NetworkSslCliSecurity_ItemIndex", settings.NetworkSslCliSecurity_ItemIndex);
    settings.NetworkSslDomainName_Text = text("NetworkSslDomainName_Text");
    // When the password cannot be opened, PasswordError keeps the reason the call gave, with a
    // prefix that names the setting.
    if (!OpenSecretSetting(ini.File(), text(SslPasswordKey), settings.NetworkSslPassword_Text,
                           settings.PasswordError)) {
        settings.PasswordError = "Private Key Password Not Read - " + settings.PasswordError;
    }
    settings.NetworkSslSecLevel_ItemIndex =
        numbers.Integer("NetworkSslSecLevel_ItemIndex", settings.NetworkSslSecLevel_ItemIndex);
    settings.NetworkSslCliCertAuth_Text = text("NetworkSslCliCertAuth_Text");
    settings.NetworkKeepAliveSecs_Value =
        numbers.Number("NetworkKeepAliveSecs_Value", settings.NetworkKeepAliveSecs_Value);

    // Both steps run after every key is read, because they compare values from several keys. Their
    // order only sets the order of the messages.
    TellRunReplacements(settings, ini);
    BoundSessionGap(settings, decimalSeparator);
    return settings;
}
