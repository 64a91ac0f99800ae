/*
 * Checks how a channel's status lines are formed from its clients and totals, with the thousands
 * separator set to '.' so that grouping shows. Report collects the lines through a callback and
 * turns any exception into a single "<raised>" line.
 */
#include "engine/status_report.h"
#include "platform/locale_formats.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class StatusReportTest : public ::testing::Test
{
protected:
    // The settings are swapped for the test, and TearDown restores the ones saved when the fixture
    // was made.
    void SetUp() override
    {
        TFormatSettings settings;
        settings.ThousandSeparator = '.';
        SetFormatSettings(settings);
    }
    void TearDown() override { SetFormatSettings(saved); }

    // A raise replaces all lines with "<raised>", so partial output is not kept.
    std::vector<std::string> Report(const TChannelInfo& channel, const TClientStates& states)
    {
        std::vector<std::string> lines;
        try {
            ReportChannelStatus(channel, states,
                                [&lines](const std::string& line) { lines.push_back(line); });
        } catch (const std::exception&) {
            lines.push_back("<raised>");
        }
        return lines;
    }
    std::vector<std::string> Report(const TChannelInfo& channel)
    {
        // Without explicit states, the states are taken from the channel itself.
        return Report(channel, ClientStates(channel));
    }

    TFormatSettings saved = FormatSettings();
};

TEST_F(StatusReportTest, OneClientChannel)
{
    TChannelInfo channel;
    // Client slot 1 holds the one client's figures.
    channel.Clients[1].CliTotLines = 1234567;
    channel.Clients[1].LastSerial = 2000;
    // A single client gives one line with no client number and no totals.
    EXPECT_EQ(Report(channel), std::vector<std::string>{"Lines Sent 1.234.567, Last Serial Number 2.000"});
    channel.NotDelivered = 1500;
    // Not Delivered is added only when the count is nonzero.
    EXPECT_EQ(Report(channel), std::vector<std::string>{
                                   "Lines Sent 1.234.567, Last Serial Number 2.000, Not Delivered 1.500"});
}

TEST_F(StatusReportTest, SeveralClientsWithChannelTotals)
{
    TChannelInfo channel;
    // TotClients of 2 switches the report to one line per client plus a line of channel totals.
    channel.TotClients = 2;
    channel.Clients.resize(3);
    // Slot 1 is reset before its fields are set.
    channel.Clients[1] = {};
    channel.Clients[1].CliState = csOK;
    channel.Clients[1].CliTotLines = 1500;
    channel.Clients[1].LastSerial = 3001;
    channel.Clients[2].CliState = csRestarting;
    channel.Clients[2].CliTotLines = 7;
    channel.Clients[2].LastSerial = 3000;
    channel.MaxClients = 2;
    channel.TotSessions = 1234;
    channel.TotLines = 1507;
    EXPECT_EQ(Report(channel), (std::vector<std::string>{
                                   "Client 1, State OK, Lines Sent 1.500, Last Serial Number 3.001",
                                   "Client 2, State Restarting, Lines Sent 7, Last Serial Number 3.000",
                                   "Maximum Clients 2 Total Sessions 1.234, Total Lines 1.507",
                               }));

    channel.NotDelivered = 3;
    EXPECT_EQ(Report(channel).back(),
              "Maximum Clients 2 Total Sessions 1.234, Total Lines 1.507, Not Delivered 3");

    // The states given are the ones shown: the stop reports the states its clients ran in.
    EXPECT_EQ(Report(channel, {csNone, csOK, csOK})[1],
              "Client 2, State OK, Lines Sent 7, Last Serial Number 3.000");

    // A client in a state without a name ends the report at its line.
    channel.Clients[1].CliState = 9;
    // State 9 has no name, so the report raises.
    EXPECT_EQ(Report(channel), std::vector<std::string>{"<raised>"});
}

} // namespace
