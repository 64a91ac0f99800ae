/*
 * Drives SetFirewallRules against InMemoryFirewallPolicy. The policy records each call in Calls,
 * keeps rules in RulesByName, and can be set to report a stopped service or to throw a chosen
 * error from an add. The cases cover a first start, existing rules for the same program or another
 * one, an empty program path, mode values, a stopped service and errors. Each is judged by the
 * result text, whose entries are joined by CR LF.
 */
#include "helpers/firewall_rules.h"
#include "in_memory_firewall_policy.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

const std::string kProgram = "/opt/pylfex5/pylfex5";
const std::string kInbound = "Pylfex5 (All-In)";
const std::string kOutbound = "Pylfex5 (All-Out)";

// The result starts as "stale", so every expectation also shows that its old content is replaced,
// not added to. The default mode 3 asks for both the inbound and the outbound rule.
std::string StartUpRules(InMemoryFirewallPolicy& policy, const std::string& program, std::uint8_t mode = 3)
{
    std::string result = "stale";
    SetFirewallRules(policy, "Pylfex5", "Vorlix", "Pylfex5", program, mode, result);
    return result;
}

TEST(SetFirewallRules, FirstStartAddsBothRulesWithEveryProperty)
{
    InMemoryFirewallPolicy policy;

    EXPECT_EQ(StartUpRules(policy, kProgram),
              "Firewall Rule Added: Pylfex5 (All-In) for: /opt/pylfex5/pylfex5\r\n"
              "Firewall Rule Added: Pylfex5 (All-Out) for: /opt/pylfex5/pylfex5");

    ASSERT_EQ(policy.RulesByName.size(), 2u);
    const struct
    {
        const std::string& name;
        const char* description;
        std::int32_t direction;
    } expected[] = {{kInbound, "Inbound Pylfex5", 1}, {kOutbound, "Outbound Pylfex5", 2}};
    for (const auto& e : expected) {
        const FirewallRule& rule = policy.RulesByName.at(e.name);
        EXPECT_EQ(rule.Name, e.name);
        EXPECT_EQ(rule.Description, e.description);
        EXPECT_EQ(rule.Applicationname, kProgram);
        EXPECT_EQ(rule.Protocol, 256);
        EXPECT_EQ(rule.Direction, e.direction);
        EXPECT_TRUE(rule.Enabled);
        EXPECT_EQ(rule.Grouping, "Vorlix");
        EXPECT_EQ(rule.Profiles, 0x7FFFFFFF);
        EXPECT_EQ(rule.Action, 1);
    }
    // The service check comes before any rule is touched.
    EXPECT_EQ(policy.Calls.front(), "IsServiceRunning mpssvc");
}

TEST(SetFirewallRules, RulesOfTheSameProgramAreLeftAsTheyAre)
{
    InMemoryFirewallPolicy policy;
    policy.Install(kInbound, kProgram, "Vorlix");
    policy.Install(kOutbound, kProgram, "Moved By Admin");

    EXPECT_EQ(StartUpRules(policy, kProgram),
              "Firewall Rule Already Exists: Pylfex5 (All-In), Group: Vorlix\r\n"
              "Firewall Rule Already Exists: Pylfex5 (All-Out), Group: Moved By Admin");
    EXPECT_EQ(policy.RulesByName.at(kOutbound).Grouping, "Moved By Admin");
    // Direction 0, not the 1 or 2 an added rule gets, shows the existing rule was only reported
    // and its group kept.
    EXPECT_EQ(policy.RulesByName.at(kOutbound).Direction, 0);
}

TEST(SetFirewallRules, RulesOfAnotherPathAreReplaced)
{
    InMemoryFirewallPolicy policy;
    policy.Install(kInbound, "/old/pylfex5", "Vorlix");
    policy.Install(kOutbound, "/old/pylfex5", "Vorlix");

    EXPECT_EQ(StartUpRules(policy, kProgram),
              "Firewall Rule Added: Pylfex5 (All-In) for: /opt/pylfex5/pylfex5\r\n"
              "Firewall Rule Added: Pylfex5 (All-Out) for: /opt/pylfex5/pylfex5");
    EXPECT_EQ(policy.RulesByName.at(kInbound).Applicationname, kProgram);
    EXPECT_EQ(policy.RulesByName.at(kOutbound).Applicationname, kProgram);
    // A rule for another program path is removed and added again with the new path under the same
    // name.
    EXPECT_NE(std::find(policy.Calls.begin(), policy.Calls.end(), "Remove " + kOutbound), policy.Calls.end());
}

TEST(SetFirewallRules, EmptyProgramPathRemovesRules)
{
    InMemoryFirewallPolicy policy;
    policy.Install(kInbound, kProgram, "Vorlix");

    // An empty path removes each rule that exists and reports a missing one as not found, without
    // an error.
    EXPECT_EQ(StartUpRules(policy, ""), "Firewall Rule Removed: Pylfex5 (All-In)\r\n"
                                        "Firewall Rule Not Found: Pylfex5 (All-Out)");
    EXPECT_TRUE(policy.RulesByName.empty());
}

TEST(SetFirewallRules, ModesChooseTheRules)
{
    const struct
    {
        std::uint8_t mode;
        const char* result;
        const char* ruleName;
        std::int32_t direction;
    } cases[] = {
        {0, "Firewall Rule Added: Pylfex5 for: /opt/pylfex5/pylfex5", "Pylfex5", 1},
        {1, "Firewall Rule Added: Pylfex5 (All-In) for: /opt/pylfex5/pylfex5", "Pylfex5 (All-In)", 1},
        {2, "Firewall Rule Added: Pylfex5 (All-Out) for: /opt/pylfex5/pylfex5", "Pylfex5 (All-Out)", 2},
    };
    // Mode 0 adds one rule under the bare name with direction 1. Modes 1 and 2 add only the
    // inbound rule or only the outbound rule.
    for (const auto& c : cases) {
        InMemoryFirewallPolicy policy;
        EXPECT_EQ(StartUpRules(policy, kProgram, c.mode), c.result);
        ASSERT_EQ(policy.RulesByName.size(), 1u) << int(c.mode);
        EXPECT_EQ(policy.RulesByName.begin()->first, c.ruleName);
        EXPECT_EQ(policy.RulesByName.begin()->second.Direction, c.direction);
    }
    // Modes above 3 check the service and then do nothing, so the result is empty.
    for (const std::uint8_t mode : {4, 255}) {
        InMemoryFirewallPolicy policy;
        EXPECT_EQ(StartUpRules(policy, kProgram, mode), "");
        EXPECT_EQ(policy.Calls, std::vector<std::string>{"IsServiceRunning mpssvc"});
    }
}

TEST(SetFirewallRules, StoppedServiceTouchesNoRule)
{
    InMemoryFirewallPolicy policy;
    policy.ServiceRunning = false;

    // With the service stopped, the result says so and the service check is the only call made.
    EXPECT_EQ(StartUpRules(policy, kProgram), "Windows Firewall Service Not Running");
    EXPECT_EQ(policy.Calls, std::vector<std::string>{"IsServiceRunning mpssvc"});
}

TEST(SetFirewallRules, ErrorEndsTheHandlingBehindWhatWasDone)
{
    const struct
    {
        std::exception_ptr error;
        bool inboundInstalled;
        const char* result;
        int addsTried;
    } cases[] = {
        {std::make_exception_ptr(EOleException("Access is denied.")), false,
         "Firewall Error: Access is denied.", 1},
        {std::make_exception_ptr(EOleSysError("Class not registered")), false,
         "EOleSysError: Class not registered", 1},
        {std::make_exception_ptr(EOleException("Access is denied.")), true,
         "Firewall Rule Already Exists: Pylfex5 (All-In), Group: VorlixFirewall Error: Access is denied.", 1},
    };
    // An error from an add ends the handling. The text already built stays, and the error text
    // follows with no separator. EOleException is reported as "Firewall Error:", while
    // EOleSysError is reported under its class name.
    for (const auto& c : cases) {
        InMemoryFirewallPolicy policy;
        policy.AddError = c.error;
        if (c.inboundInstalled) {
            policy.Install(kInbound, kProgram, "Vorlix");
        }

        EXPECT_EQ(StartUpRules(policy, kProgram), c.result);

        EXPECT_EQ(std::count_if(policy.Calls.begin(), policy.Calls.end(),
                                [](const std::string& call) { return call.starts_with("Add "); }),
                  c.addsTried);
        // The outbound rule is looked up only when the inbound rule already existed; otherwise the
        // inbound add threw first.
        EXPECT_EQ(std::find(policy.Calls.begin(), policy.Calls.end(), "Item " + kOutbound) !=
                      policy.Calls.end(),
                  c.inboundInstalled);
    }
}

TEST(SetFirewallRules, ForeignErrorPassesToTheCaller)
{
    InMemoryFirewallPolicy policy;
    policy.AddError = std::make_exception_ptr(std::runtime_error("out of memory"));
    std::string result;

    // An exception of any other type propagates out of SetFirewallRules.
    EXPECT_THROW(SetFirewallRules(policy, "Pylfex5", "Vorlix", "Pylfex5", kProgram, 3, result),
                 std::runtime_error);
}

} // namespace
