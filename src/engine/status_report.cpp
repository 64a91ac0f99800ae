/*
 * Formats the status lines of one channel. ClientStates takes a snapshot of the client states,
 * which the report then uses instead of the live states, so the report can show states taken
 * earlier. Two helpers build the fragments that the per-client lines and the totals line share.
 */
#include "engine/status_report.h"

#include "helpers/general.h"

namespace {

std::string SentAndSerial(const TMultiCli& client)
{
    return "Lines Sent " + IntToGroupedStr(client.CliTotLines) + ", Last Serial Number " +
           IntToGroupedStr(client.LastSerial);
}

std::string NotDeliveredText(const TChannelInfo& channel)
{
    // A count of zero gives an empty suffix, so "Not Delivered" appears only when some lines were
    // not delivered.
    return channel.NotDelivered == 0 ? "" : ", Not Delivered " + IntToGroupedStr(channel.NotDelivered);
}

} // namespace

TClientStates ClientStates(const TChannelInfo& channel)
{
    TClientStates states;
    // States are copied index for index, element 0 included, so a client's number indexes both
    // vectors alike.
    states.reserve(channel.Clients.size());
    for (const TMultiCli& client : channel.Clients) {
        states.push_back(client.CliState);
    }
    return states;
}

void ReportChannelStatus(const TChannelInfo& channel, const TClientStates& states,
                         const std::function<void(const std::string&)>& log)
{
    // With zero or one client only client 1 is reported, read with at(1), so Clients must hold
    // index 1.
    if (channel.TotClients <= 1) {
        log(SentAndSerial(channel.Clients.at(1)) + NotDeliveredText(channel));
        return;
    }
    for (std::int32_t c = 1; c <= channel.TotClients; ++c) {
        const auto index = static_cast<std::size_t>(c);
        // Both lookups use at(), so a state outside CliStateNames raises std::out_of_range at this
        // client. For example, three clients give "Client 1" to "Client 3" and then the totals
        // line.
        log("Client " + std::to_string(c) + ", State " + std::string(CliStateNames.at(states.at(index))) +
            ", " + SentAndSerial(channel.Clients.at(index)));
    }
    log("Maximum Clients " + std::to_string(channel.MaxClients) + " Total Sessions " +
        IntToGroupedStr(channel.TotSessions) + ", Total Lines " + IntToGroupedStr(channel.TotLines) +
        NotDeliveredText(channel));
}
