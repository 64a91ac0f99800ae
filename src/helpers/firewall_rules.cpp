/*
 * Creates, replaces or removes allow rules in a firewall policy for one program path, writing an
 * outcome text for each rule into Result. SetFirewallRules clears Result, then catches
 * EOleException and Exception and appends their messages. ApplyRulesOfMode first checks that the
 * firewall service is running, then chooses the rule names, descriptions and directions by Mode.
 * ApplyFirewallRule looks a rule up by name and decides whether to keep, remove or add. AddRule
 * gives every new rule the same protocol, profiles, enabled state and allow action, differing only
 * in name, description and direction.
 */
#include "helpers/firewall_rules.h"

namespace {

constexpr const char* kFirewallServiceName = "mpssvc";
constexpr std::int32_t kDirectionInbound = 1;
constexpr std::int32_t kDirectionOutbound = 2;
constexpr std::int32_t kAnyProtocol = 256;
constexpr std::int32_t kAllProfiles = 0x7FFFFFFF;
constexpr std::int32_t kActionAllow = 1;

// What ApplyFirewallRule shares with the SetFirewallRules call it serves.
struct RuleContext
{
    // These references stay valid only for the one ApplyRulesOfMode call that builds the context.
    FirewallRules& Rules;
    const std::string& GroupName;
    const std::string& AppPathName;
};

std::string AddRule(const RuleContext& context, const std::string& Name, const std::string& Description,
                    std::int32_t Direction)
{
    FirewallRule rule;
    rule.Name = Name;
    rule.Description = Description;
    rule.Applicationname = context.AppPathName;
    rule.Protocol = kAnyProtocol;
    rule.Direction = Direction;
    rule.Enabled = true;
    rule.Grouping = context.GroupName;
    rule.Profiles = kAllProfiles;
    rule.Action = kActionAllow;
    context.Rules.Add(rule);
    return "Firewall Rule Added: " + Name + " for: " + context.AppPathName;
}

void ApplyFirewallRule(const RuleContext& context, const std::string& Name, const std::string& Description,
                       std::int32_t Direction, std::string& Result)
{
    Result.clear();
    FirewallRule existing;
    bool found = false;
    try {
        existing = context.Rules.Item(Name);
        found = true;
    } catch (const std::exception&) {
        // A lookup that fails means there is no such rule.
    }
    // A rule of that name for the same program stays untouched. When AppPathName is empty and the
    // found rule's application name is empty too, the rule also stays and is reported as existing.
    if (found && existing.Applicationname == context.AppPathName) {
        Result = "Firewall Rule Already Exists: " + Name + ", Group: " + existing.Grouping;
        return;
    }
    // A rule of that name for another program is removed first, then added again for AppPathName
    // when that path is not empty.
    if (found) {
        context.Rules.Remove(Name);
    }
    if (!context.AppPathName.empty()) {
        Result = AddRule(context, Name, Description, Direction);
    } else {
        // With no program path nothing is added, so the text reports either the removal or that no
        // rule of that name existed.
        Result = (found ? "Firewall Rule Removed: " : "Firewall Rule Not Found: ") + Name;
    }
}

void ApplyRulesOfMode(FirewallPolicy& policy, const std::string& EntryName, const std::string& GroupName,
                      const std::string& Description, const std::string& AppPathName, std::uint8_t Mode,
                      std::string& Result)
{
    // When the service is not running, Result holds only this text and no rule is looked up.
    if (!policy.IsServiceRunning(kFirewallServiceName)) {
        Result = "Windows Firewall Service Not Running";
        return;
    }
    const RuleContext context{policy.Rules(), GroupName, AppPathName};
    std::string ruleResult;
    switch (Mode) {
    case 0:
        ApplyFirewallRule(context, EntryName, Description, kDirectionInbound, Result);
        break;
    case 1:
        ApplyFirewallRule(context, EntryName + " (All-In)", "Inbound " + Description, kDirectionInbound,
                          Result);
        break;
    case 2:
        ApplyFirewallRule(context, EntryName + " (All-Out)", "Outbound " + Description, kDirectionOutbound,
                          Result);
        break;
    case 3:
        ApplyFirewallRule(context, EntryName + " (All-In)", "Inbound " + Description, kDirectionInbound,
                          Result);
        // An error of the outbound rule lands right behind the inbound rule's line.
        ApplyFirewallRule(context, EntryName + " (All-Out)", "Outbound " + Description, kDirectionOutbound,
                          ruleResult);
        // Mode 3 with two new rules gives "Firewall Rule Added: X (All-In) for: P", CR LF,
        // "Firewall Rule Added: X (All-Out) for: P".
        Result += "\r\n" + ruleResult;
        break;
    // Any other Mode leaves Result empty.
    default:
        break;
    }
}

} // namespace

void SetFirewallRules(FirewallPolicy& Policy, const std::string& EntryName, const std::string& GroupName,
                      const std::string& Description, const std::string& AppPathName, std::uint8_t Mode,
                      std::string& Result)
{
    Result.clear();
    try {
        ApplyRulesOfMode(Policy, EntryName, GroupName, Description, AppPathName, Mode, Result);
    } catch (const EOleException& error) {
        // The message is appended to whatever Result already holds; a throw from a single-rule
        // mode, or from the inbound rule of mode 3, leaves only the error text, because
        // ApplyFirewallRule clears Result and sets it only after its rule is handled.
        Result += "Firewall Error: " + error.Message();
    } catch (const Exception& error) {
        Result += error.ClassName() + ": " + error.Message();
    }
}
