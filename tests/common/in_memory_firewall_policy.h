/*
 * Serves as both the policy and its rule collection from one object. Rules are kept in a map by
 * name, and each call appends a line to Calls so that tests can check the order of calls.
 */
#pragma once

#include "platform/firewall_policy.h"

#include <exception>
#include <map>
#include <string>
#include <vector>

// A firewall held in memory, with a switch for its service and an error to raise on Add.
class InMemoryFirewallPolicy : public FirewallPolicy, public FirewallRules
{
public:
    bool ServiceRunning = true;
    // When set, Add records its call and then rethrows this instead of storing the rule.
    std::exception_ptr AddError;
    std::map<std::string, FirewallRule> RulesByName;
    std::vector<std::string> Calls; // "IsServiceRunning mpssvc", "Item X", "Remove X", "Add X"

    bool IsServiceRunning(const std::string& serviceName) override
    {
        Calls.push_back("IsServiceRunning " + serviceName);
        return ServiceRunning;
    }
    FirewallRules& Rules() override { return *this; }

    FirewallRule Item(const std::string& name) override
    {
        Calls.push_back("Item " + name);
        const auto found = RulesByName.find(name);
        if (found == RulesByName.end()) {
            // An unknown name throws EOleException after the lookup is already in Calls.
            throw EOleException("The system cannot find the file specified.");
        }
        return found->second;
    }
    void Remove(const std::string& name) override
    {
        Calls.push_back("Remove " + name);
        RulesByName.erase(name);
    }
    void Add(const FirewallRule& rule) override
    {
        Calls.push_back("Add " + rule.Name);
        if (AddError) {
            std::rethrow_exception(AddError);
        }
        RulesByName[rule.Name] = rule;
    }

    // Puts a rule in place directly without touching Calls, so setup never shows among the
    // recorded calls; a rule of the same name is replaced.
    void Install(const std::string& name, const std::string& application, const std::string& group)
    {
        FirewallRule rule;
        rule.Name = name;
        rule.Applicationname = application;
        rule.Grouping = group;
        RulesByName[name] = rule;
    }
};
