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
    return channel.NotDelivered == 0
               ? ""
               : ", Not Delivered " + InsertThousands(std::to_string(channel.NotDelivered));
}

} // namespace

void ReportChannelStatus(const TChannelInfo& channel, const std::function<void(const std::string&)>& log)
{
    if (channel.TotClients <= 1) {
        log(SentAndSerial(channel.Clients.at(1)) + NotDeliveredText(channel));
        return;
    }
    for (std::int32_t c = 1; c <= channel.TotClients; ++c) {
        const TMultiCli& client = channel.Clients.at(static_cast<std::size_t>(c));
        log("Client " + std::to_string(c) + ", State " + std::string(CliStateNames.at(client.CliState)) +
            ", " + SentAndSerial(client));
    }
    log("Maximum Clients " + std::to_string(channel.MaxClients) + " Total Sessions " +
        IntToGroupedStr(channel.TotSessions) + ", Total Lines " + IntToGroupedStr(channel.TotLines) +
        NotDeliveredText(channel));
}
