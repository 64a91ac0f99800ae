#include "platform/firewall_policy.h"

EOleSysError::EOleSysError(std::string message) : Exception("EOleSysError", std::move(message))
{
}

EOleSysError::EOleSysError(std::string className, std::string message)
    : Exception(std::move(className), std::move(message))
{
}

EOleException::EOleException(std::string message) : EOleSysError("EOleException", std::move(message))
{
}

namespace {

class LinuxFirewallPolicy : public FirewallPolicy
{
public:
    bool IsServiceRunning(const std::string& /*serviceName*/) override { return false; }
    FirewallRules& Rules() override { throw EOleSysError("No application firewall service on this system"); }
};

} // namespace

FirewallPolicy& SystemFirewallPolicy()
{
    static LinuxFirewallPolicy policy;
    return policy;
}
