#pragma once

#include "netpack/ssl_security.h"

#include <cstdint>
#include <string>
#include <vector>

class TIniFile;

inline constexpr const char* MainSection = "FormMain";
inline constexpr const char* SslPasswordKey = "NetworkSslPassword_Text";

// The general options the engine reads from section "FormMain", with the engine's own defaults.
// Numbers are kept as read (floating point); the engine truncates them where it needs whole values.
struct TEngineSettings
{
    bool AutoStart_Checked = false;
    bool SerialDSR_Checked = false;
    bool LogFileEnabled_Checked = false;
    bool LogFileConn_Checked = false;
    std::string LogFileDir_Text;
    bool NetworkNoPing_Checked = false;
    bool NetworkIpv6_Checked = false;
    std::string NetworkSslCert_Text;
    std::string NetworkSslCAChain_Text;
    std::string NetworkSslPrvKey_Text;
    double NetworkAttempts_Value = 20;
    double NetworkWaitSecs_Value = 30;
    std::string HttpUserAgent_Text;
    double NetworkNewSess_Value = 20;
    double NetworkGapMin_Value = 5;
    double NetworkGapMax_Value = 60;
    std::int32_t NetworkSslCliSecurity_ItemIndex = 9;
    std::string NetworkSslDomainName_Text;
    std::string NetworkSslPassword_Text; // opened when stored sealed
    std::string PasswordError;           // why a sealed password could not be opened; empty when it was
    std::int32_t NetworkSslSecLevel_ItemIndex = 5;
    std::string NetworkSslCliCertAuth_Text;
    double NetworkKeepAliveSecs_Value = 0;
    // The values read that are not used as given, as the log says them.
    std::vector<std::string> ReplacedValues;
};

// The values the engine runs with where a setting is out of its range; each read tells in ReplacedValues
// the ones these replace.

// TCP client retries: the setting truncated, 0 (no limit) when that is negative.
std::int32_t RetryAttemptsOf(double networkAttempts);
// The seconds a TCP client waits before a retry: the setting truncated, or 60 when that is under 5.
std::int32_t RetryWaitSecsOf(double networkWaitSecs);
// New TCP client sessions a second: 20 when the setting is below 1 or above 200.
double BoundedNewSessions(double newSessions);
// The TLS security levels: an index beyond either end of its list is taken as that end.
TSslSrvSecurity ServerSecurityOf(std::int32_t itemIndex);
TSslCliSecurity ClientSecurityOf(std::int32_t itemIndex);

// Reads every option; a sealed private key password is opened with the key file beside the settings file; a
// session gap whose least value is above its upper bound, or either 0, becomes 5 to 60 seconds. A number
// key whose text is no number reads as its default. Every value replaced is told in ReplacedValues.
// Numbers use the locale's decimal separator.
TEngineSettings ReadEngineSettings(const TIniFile& ini, char decimalSeparator);
