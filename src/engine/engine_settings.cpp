#include "engine/engine_settings.h"

#include "engine/replaced_value.h"
#include "engine/whole_setting.h"
#include "settings/ini_file.h"
#include "settings/secret_setting.h"

namespace {

constexpr std::int32_t ShortestRetryWaitSecs = 5;
constexpr std::int32_t DefaultRetryWaitSecs = 60;

} // namespace

std::int32_t RetryWaitSecsOf(double networkWaitSecs)
{
    const std::int32_t waitSecs = TruncSetting(networkWaitSecs);
    return waitSecs < ShortestRetryWaitSecs ? DefaultRetryWaitSecs : waitSecs;
}

TEngineSettings ReadEngineSettings(const TIniFile& ini, char decimalSeparator)
{
    TEngineSettings settings;
    const auto flag = [&ini](const char* key, bool fallback) {
        return ini.ReadBool(MainSection, key, fallback);
    };
    const auto text = [&ini](const char* key) { return ini.ReadString(MainSection, key, ""); };
    const auto number = [&ini, decimalSeparator](const char* key, double fallback) {
        return ini.ReadFloat(MainSection, key, fallback, decimalSeparator);
    };
    const auto index = [&ini](const char* key, std::int32_t fallback) {
        return ini.ReadInteger(MainSection, key, fallback);
    };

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
    settings.NetworkAttempts_Value = number("NetworkAttempts_Value", settings.NetworkAttempts_Value);
    settings.NetworkWaitSecs_Value = number("NetworkWaitSecs_Value", settings.NetworkWaitSecs_Value);
    settings.HttpUserAgent_Text = text("HttpUserAgent_Text");
    settings.NetworkNewSess_Value = number("NetworkNewSess_Value", settings.NetworkNewSess_Value);
    settings.NetworkGapMin_Value = number("NetworkGapMin_Value", settings.NetworkGapMin_Value);
    settings.NetworkGapMax_Value = number("NetworkGapMax_Value", settings.NetworkGapMax_Value);
    settings.NetworkSslCliSecurity_ItemIndex =
        index("NetworkSslCliSecurity_ItemIndex", settings.NetworkSslCliSecurity_ItemIndex);
    settings.NetworkSslDomainName_Text = text("NetworkSslDomainName_Text");
    if (!OpenSecretSetting(ini.FileName(), text(SslPasswordKey), settings.NetworkSslPassword_Text,
                           settings.PasswordError)) {
        settings.PasswordError = "Private Key Password Not Read - " + settings.PasswordError;
    }
    settings.NetworkSslSecLevel_ItemIndex =
        index("NetworkSslSecLevel_ItemIndex", settings.NetworkSslSecLevel_ItemIndex);
    settings.NetworkSslCliCertAuth_Text = text("NetworkSslCliCertAuth_Text");
    settings.NetworkKeepAliveSecs_Value =
        number("NetworkKeepAliveSecs_Value", settings.NetworkKeepAliveSecs_Value);

    if (const std::int32_t waitSecs = RetryWaitSecsOf(settings.NetworkWaitSecs_Value);
        waitSecs != TruncSetting(settings.NetworkWaitSecs_Value)) {
        settings.ReplacedValues.push_back(ReplacedValueText(
            "NetworkWaitSecs_Value", text("NetworkWaitSecs_Value"),
            "Under " + std::to_string(ShortestRetryWaitSecs) + ", Taken as", std::to_string(waitSecs)));
    }
    if (settings.NetworkGapMin_Value > settings.NetworkGapMax_Value || settings.NetworkGapMin_Value == 0 ||
        settings.NetworkGapMax_Value == 0) {
        settings.NetworkGapMin_Value = 5;
        settings.NetworkGapMax_Value = 60;
    }
    return settings;
}
