#include "soak_check.h"

#include <algorithm>
#include <iterator>

namespace {

// The lines a group of sessions missed, and those that the sink and the log account for.
struct TGroup
{
    long long Missing = 0;
    long long Unread = 0;
    long long NotDelivered = 0;
    long long Refused = 0;

    // Told or left unread beyond what the group missed: a refused line was never sent, so it is neither.
    long long OverReported() const
    {
        return std::max(0LL, std::max(NotDelivered, Unread) + Refused - Missing);
    }
    long long MissedUntold() const { return std::max(0LL, Missing - Unread - NotDelivered - Refused); }
};

// Serial numbers missing (or, when negative, received again) before a session or after the last one.
void CountGap(TChannelVerdict& verdict, TGroup& group, long long missing)
{
    if (missing < 0) {
        verdict.Repeated -= missing;
    } else {
        group.Missing += missing;
    }
}

// Lines of a channel that the engine did not report.
TChannelVerdict UnknownChannel(const TSoakSession& session)
{
    TChannelVerdict verdict{session.Channel};
    verdict.Received = session.Lines;
    verdict.Garbled = session.Lines;
    return verdict;
}

TChannelVerdict CheckChannel(const std::string& channel, const TEngineReport& report,
                             std::vector<TSoakSession>::const_iterator first,
                             std::vector<TSoakSession>::const_iterator last)
{
    TChannelVerdict verdict{channel, report.LinesSent, report.LastSerial};
    // By the number of the session the sink saw; 0 holds what came before the first of them.
    std::map<long long, TGroup> groups{{0, {}}};
    long long expected = 1;
    for (auto session = first; session != last; ++session) {
        CountGap(verdict, std::prev(groups.end())->second, session->FirstSerial - expected);
        TGroup& group = groups[session->Session];
        group.Missing += session->Gaps;
        group.Unread += session->LinesUnread;
        verdict.LeftUnread += session->LinesUnread;
        verdict.Repeated += session->Repeats;
        verdict.Garbled += session->Garbled;
        verdict.Received += session->Lines;
        expected = session->LastSerial + 1;
    }
    CountGap(verdict, std::prev(groups.end())->second, report.LastSerial + 1 - expected);
    for (const auto& [number, told] : report.Sessions) {
        TGroup& group = std::prev(groups.upper_bound(number))->second;
        group.NotDelivered += told.NotDelivered;
        group.Refused += told.Refused;
        verdict.NotDelivered += told.NotDelivered;
        verdict.RefusedTold += told.Refused;
    }
    long long groupsOverReported = 0;
    for (const auto& [number, group] : groups) {
        verdict.Missing += group.Missing;
        groupsOverReported += group.OverReported();
        verdict.MissedUntold += group.MissedUntold();
    }
    // The untold refusals are known only for the channel: what was told or left unread must lie within
    // the lines counted as sent and not received as well.
    const long long countedMissing = verdict.Sent - verdict.Received;
    const long long channelOverReported =
        std::max(0LL, std::max(verdict.NotDelivered, verdict.LeftUnread) - countedMissing);
    verdict.OverReported = std::max(groupsOverReported, channelOverReported);
    return verdict;
}

} // namespace

std::vector<TChannelVerdict> CheckChannels(const std::map<std::string, TEngineReport>& reports,
                                           std::vector<TSoakSession> sessions)
{
    std::sort(sessions.begin(), sessions.end(), [](const TSoakSession& a, const TSoakSession& b) {
        return a.Channel != b.Channel ? a.Channel < b.Channel : a.Session < b.Session;
    });
    std::vector<TChannelVerdict> verdicts;
    auto next = sessions.cbegin();
    for (const auto& [channel, report] : reports) {
        for (; next != sessions.cend() && next->Channel < channel; ++next) {
            verdicts.push_back(UnknownChannel(*next));
        }
        const auto first = next;
        next =
            std::find_if(first, sessions.cend(), [&](const TSoakSession& s) { return s.Channel != channel; });
        verdicts.push_back(CheckChannel(channel, report, first, next));
    }
    for (; next != sessions.cend(); ++next) {
        verdicts.push_back(UnknownChannel(*next));
    }
    return verdicts;
}
