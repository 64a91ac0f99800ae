#include "soak_check.h"

#include <algorithm>

namespace {

// Serial numbers missing (or, when negative, received again) before a session or after the last one.
// Sessions skipped while the sink crashed are connections it never identified: accepted and reset before
// a line was read, or still waiting at the listener when it closed.
void CountGap(TChannelVerdict& verdict, long long missing, const TSoakSession* before,
              long long sessionsSkipped, bool sinkCrashed, long long linesPerSend)
{
    const bool reset = before != nullptr && before->End == TSessionEnd::Reset;
    const bool crashed = before != nullptr && before->End == TSessionEnd::Crash;
    const long long drops = (reset || crashed ? 1 : 0) + (sinkCrashed ? sessionsSkipped : 0);
    if (missing < 0) {
        verdict.Repeated -= missing;
    } else if (drops == 0) {
        verdict.MissingAtCloses += missing;
    } else {
        const long long unread = crashed ? std::min(missing, before->LinesUnread) : 0;
        (reset && drops == 1 ? verdict.MissingAtResets : verdict.MissingAtCrashes) += missing;
        verdict.Drops += drops;
        verdict.LeftUnread += unread;
        verdict.MayBeOnTheirWay += std::min(missing - unread, linesPerSend * drops);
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

} // namespace

std::vector<TChannelVerdict> CheckChannels(const std::map<std::string, TEngineReport>& reports,
                                           std::vector<TSoakSession> sessions, bool sinkCrashed,
                                           long long linesPerSend)
{
    std::sort(sessions.begin(), sessions.end(), [](const TSoakSession& a, const TSoakSession& b) {
        return a.Channel != b.Channel ? a.Channel < b.Channel : a.Session < b.Session;
    });
    std::vector<TChannelVerdict> verdicts;
    auto next = sessions.begin();
    for (const auto& [channel, report] : reports) {
        TChannelVerdict verdict{channel, report.LinesSent, report.LastSerial};
        verdict.NotDelivered = report.NotDelivered;
        for (; next != sessions.end() && next->Channel < channel; ++next) {
            verdicts.push_back(UnknownChannel(*next));
        }
        long long expected = 1;
        const TSoakSession* before = nullptr;
        for (; next != sessions.end() && next->Channel == channel; ++next) {
            const TSoakSession& session = *next;
            const long long skipped = std::max(0LL, session.Session - (before ? before->Session + 1 : 1));
            CountGap(verdict, session.FirstSerial - expected, before, skipped, sinkCrashed, linesPerSend);
            verdict.MissingInSessions += session.Gaps;
            verdict.Repeated += session.Repeats;
            verdict.Garbled += session.Garbled;
            verdict.Received += session.Lines;
            expected = session.LastSerial + 1;
            before = &session;
        }
        CountGap(verdict, report.LastSerial + 1 - expected, before, 0, sinkCrashed, linesPerSend);
        verdicts.push_back(verdict);
    }
    for (; next != sessions.end(); ++next) {
        verdicts.push_back(UnknownChannel(*next));
    }
    return verdicts;
}

TSendsOnTheirWay CountSendsOnTheirWay(const std::vector<TChannelVerdict>& verdicts, long long linesPerSend)
{
    TSendsOnTheirWay count;
    for (const TChannelVerdict& verdict : verdicts) {
        count.Sends += (verdict.OnTheirWay() + linesPerSend - 1) / linesPerSend;
        count.Drops += verdict.Drops;
    }
    return count;
}
