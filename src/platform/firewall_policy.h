#pragma once

#include "platform/exception.h"

#include <cstdint>
#include <string>

// The application firewall as the firewall rules routine sees it: a service that runs or not, and a
// collection of named rules.

// A firewall call that failed in the system.
class EOleSysError : public Exception
{
public:
    explicit EOleSysError(std::string message);

protected:
    EOleSysError(std::string className, std::string message);
};

// A firewall call that the firewall refused, with its own description of the error.
class EOleException : public EOleSysError
{
public:
    explicit EOleException(std::string message);
};

// One rule's properties, in the order a new rule gets them.
struct FirewallRule
{
    std::string Name;
    std::string Description;
    std::string Applicationname;
    std::int32_t Protocol = 0;
    std::int32_t Direction = 0;
    bool Enabled = false;
    std::string Grouping;
    std::int32_t Profiles = 0;
    std::int32_t Action = 0;
};

class FirewallRules
{
public:
    virtual ~FirewallRules() = default;
    // The rule of that name; throws when there is none.
    virtual FirewallRule Item(const std::string& name) = 0;
    virtual void Remove(const std::string& name) = 0;
    virtual void Add(const FirewallRule& rule) = 0;
};

class FirewallPolicy
{
public:
    virtual ~FirewallPolicy() = default;
    virtual bool IsServiceRunning(const std::string& serviceName) = 0;
    virtual FirewallRules& Rules() = 0;
};

// This machine's application firewall, whose rules the program keeps for itself; none on Linux, which has
// no per-program firewall service of this kind: its firewall is the administrator's to set.
FirewallPolicy* SystemFirewallPolicy();
