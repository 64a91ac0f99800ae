/*
 * Gives the firewall error classes their class names, and returns a null policy: there is no
 * firewall of this kind to keep rules in.
 */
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

FirewallPolicy* SystemFirewallPolicy()
{
    return nullptr;
}
