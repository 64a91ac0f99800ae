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
};

// A drop (a reset or a crash of the sink) loses what the sink left unread, and what is on its way between
// the sink's last read and the reset: the engine hands a client's lines of one send time to the system in
// one send, so that is at most one send. A send is on its way for microseconds of each send interval, so
// only a few drops may catch one (one in a hundred, or two in a short run): a sender that counts lines
// for connections that the system already knows to be dropped loses one at a large share of them.
constexpr long long DropsPerSendOnItsWay = 100;
constexpr long long SendsOnTheirWayInAnyRun = 2;

// One channel's lines, sent against received. Serial numbers missing between two sessions are lines
// lost on the way (counted as sent) or lines the socket refused once it knew of the drop (not counted,
// but their numbers were taken). Only a reset or a crash of the sink may lose lines sent.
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
    long long Drops = 0;           // sessions the sink reset or crashed
    long long LeftUnread = 0;      // of the missing after crashes, lines the sink had left unread
    long long MayBeOnTheirWay = 0; // of the rest missing after drops, one send's lines a drop
    long long Repeated = 0;
    long long Garbled = 0;

    long long LostOnTheWay() const { return Sent - Received; }
    long long Refused() const { return LastSerial - Sent; }
    // Lost on the way beyond what the sink left unread, as far as one send a drop explains them.
    long long OnTheirWay() const { return std::clamp(LostOnTheWay() - LeftUnread, 0LL, MayBeOnTheirWay); }
    // Lines counted as sent and missing where no drop explains them.
    long long Lost() const
    {
        return MissingInSessions + std::max(0LL, LostOnTheWay() - LeftUnread - MayBeOnTheirWay);
    }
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
