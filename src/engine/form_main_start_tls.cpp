#include "engine/form_main.h"
#include "engine/info_log.h"
#include "ipstream/ip_strm_log.h"
#include "platform/exception.h"

namespace {

constexpr int ExpiryWarningDays = 30;

} // namespace

// The certificate of a TLS TCP server is checked before its session starts, so that its problems and
// its coming expiry are in the log even when the session then starts.
void TFormMain::SetupServerTls(std::int32_t channel, TIpStrmLog& session, bool& firstCertLogged)
{
    session.SetSrvDHParams("");
    session.SrvHosts().front().CertSupplierKind = SupplierNone;
    try {
        const std::string errors = session.ValidateSrvHosts(false, true, false);
        if (!errors.empty()) {
            AddInfoLog(channel, lkLongTime, "TCP/IP Server Host Validation Errors: \r\n" + errors);
        }
        const TNetHost& host = session.SrvHosts().front();
        // A certificate that could not be read has no date to warn about.
        const TDateTime today = static_cast<double>(static_cast<long long>(Now()));
        if (host.CertExpireDate > 0 && host.CertExpireDate < today + ExpiryWarningDays) {
            AddInfoLog(channel, lkLongTime,
                       "!!! WARNING, SSL Certificate Expires: " + FormatDateTime("ddddd", host.CertExpireDate));
        }
        if (!firstCertLogged) {
            firstCertLogged = true;
            AddInfoLog(channel, lkLongTime, host.CertInfo);
        }
    } catch (const std::exception& error) {
        AddInfoLog(channel, lkLongTime, "TCP/IP Server Host Validation Failed - " + ExceptionText(error));
    }
}
