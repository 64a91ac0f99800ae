#pragma once

#include "soak_sink.h"

#include <map>
#include <string>
#include <vector>

// What the engine's log told of one of a channel's sessions (one connection each).
struct TEngineSession
{
    long long NotDelivered = 0; // counted as sent, and told as never delivered
    long long Refused = 0;      // told refused ("Buffer Full", a failed send): numbered, never counted
};

// What the engine reported for a channel: at its stop, and through its log by session number.
struct TEngineReport
{
    long long LinesSent = 0;
    long long LastSerial = 0;
    std::map<long long, TEngineSession> Sessions; // 0: told before any session began
};

// One channel's lines, sent against received. Every line counted as sent is either received, or was
// waiting unread in the sink's system when the sink reset or crashed, or was told as not delivered: the
// sender tells a line whose bytes the sink's system had not acknowledged when the connection ended. A line
// may be both unread and told: the sink's system held it but had not acknowledged it yet (a burst waiting
// for the delayed acknowledgement) when the reset came. A line refused by the sender took its serial
// number but was never counted; the log tells most refusals, and those it does not tell come at once
// after a drop that the sender's system knew of.
//
// Serial numbers run from 1 through the channel's sessions in order. The missing ones are put down to the
// session the sink saw last before them, together with the sessions it never saw after that one. Of such
// a group, what was told and what was left unread each lie within what it missed (nothing the sink read
// is told), and what it missed lies within what was told and left unread of it (nothing lost without a
// word), but for the refusals the log did not tell, which only the channel's count gives. So no session's
// surplus covers lines lost in another.
struct TChannelVerdict
{
    std::string Channel;
    long long Sent = 0;
    long long LastSerial = 0;
    long long Received = 0;
    long long Missing = 0;      // serial numbers never received
    long long LeftUnread = 0;   // whole lines the sink's system held unread at resets and crashes
    long long NotDelivered = 0; // as the engine's log told
    long long RefusedTold = 0;  // as the engine's log told
    long long OverReported = 0; // told or left unread beyond the serial numbers a session group missed
    long long MissedUntold = 0; // serial numbers a session group missed beyond what was told or left unread
    long long Repeated = 0;
    long long Garbled = 0;

    long long Refused() const { return LastSerial - Sent; }
    // Refused at once after a drop, without a word (never below 0 when the log tells the truth).
    long long RefusedUntold() const { return Refused() - RefusedTold; }
    // Counted as sent, both left unread and told.
    long long Overlap() const { return LeftUnread + NotDelivered - (Sent - Received); }
    // Counted as sent and lost without a word: missed beyond what the untold refusals explain.
    long long Unexplained() const { return MissedUntold - RefusedUntold(); }
    bool Passed() const
    {
        return Unexplained() <= 0 && OverReported == 0 && RefusedUntold() >= 0 && Repeated == 0 &&
               Garbled == 0;
    }
};

std::vector<TChannelVerdict> CheckChannels(const std::map<std::string, TEngineReport>& reports,
                                           std::vector<TSoakSession> sessions);
