#pragma once

#include "soak_sink.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// What the engine reported for a channel at its stop.
struct TEngineReport
{
    long long LinesSent = 0;
    long long LastSerial = 0;
    long long NotDelivered = 0; // counted as sent, and told in the log as never handed to the system
};

// A line counted as sent and not received is explained by the sink, which left it unread at a crash, or by
// the engine's log, which told it as not delivered; or else by a drop (a reset or a crash of the sink,
// or a session the sink never identified before a crash), which loses what is on its way between the
// sink's last read and the reset: the engine hands a client's lines of one send time to the system in one
// send, so that is at most one send. A send is on its way for microseconds of each send interval, so
// only a few drops may catch one (one in a hundred, or two in a short run): a sender that counts lines
// for connections that the system already knows to be dropped loses one at a large share of them.
constexpr long long DropsPerSendOnItsWay = 100;
constexpr long long SendsOnTheirWayInAnyRun = 2;

// One channel's lines, sent against received. Serial numbers missing between two sessions are lines
// lost on the way (counted as sent) or lines the socket refused once it knew of the drop (not counted,
// but their numbers were taken). The socket refuses only after a drop, so the refused lines are put in
// the drops' gaps first: what is left of those gaps bounds the lines a drop can have lost unexplained.
struct TChannelVerdict
{
    std::string Channel;
    long long Sent = 0;
    long long LastSerial = 0;
    long long Received = 0;
    long long MissingAtResets = 0;  // after a session the sink reset
    long long MissingAtCrashes = 0; // after a session the sink crashed, or a whole session while it was down
    long long MissingAtCloses = 0;  // after a session closed orderly: only refused lines may be missing here
    long long MissingInSessions = 0;
    long long Drops = 0;           // sessions the sink reset or crashed, or never identified before a crash
    long long LeftUnread = 0;      // of the missing after crashes, lines the sink had left unread
    long long MayBeOnTheirWay = 0; // of the rest missing after drops, one send's lines a drop
    long long NotDelivered = 0;    // as the engine's log told
    long long Repeated = 0;
    long long Garbled = 0;

    long long LostOnTheWay() const { return Sent - Received; }
    long long Refused() const { return LastSerial - Sent; }
    // Lost on the way beyond what the sink left unread and the log told.
    long long Unexplained() const { return std::max(0LL, LostOnTheWay() - LeftUnread - NotDelivered); }
    // What the drops' gaps hold beyond the refused and the unread lines, one send a drop at most.
    long long DropAllowance() const
    {
        return std::clamp(MissingAtResets + MissingAtCrashes - LeftUnread - Refused(), 0LL, MayBeOnTheirWay);
    }
    long long OnTheirWay() const { return std::min(Unexplained(), DropAllowance()); }
    // Lines counted as sent and missing where nothing explains them.
    long long Lost() const { return MissingInSessions + Unexplained() - OnTheirWay(); }
    bool Passed() const { return Lost() == 0 && Repeated == 0 && Garbled == 0 && Received <= Sent; }
};

// Serial numbers of a channel run from 1 through its sessions in order; each gap is put down to what
// ended the session before it. A send is the lines of one send time.
std::vector<TChannelVerdict> CheckChannels(const std::map<std::string, TEngineReport>& reports,
                                           std::vector<TSoakSession> sessions, bool sinkCrashed,
                                           long long linesPerSend);

// The sends lost on their way over all channels, and whether they are as few as drops can explain.
struct TSendsOnTheirWay
{
    long long Sends = 0;
    long long Drops = 0;
    bool Few() const
    {
        return Sends * DropsPerSendOnItsWay <=
               std::max(Drops, SendsOnTheirWayInAnyRun * DropsPerSendOnItsWay);
    }
};
TSendsOnTheirWay CountSendsOnTheirWay(const std::vector<TChannelVerdict>& verdicts, long long linesPerSend);
