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

// One channel's lines, sent against received. Serial numbers missing between two sessions are lines
// TCP lost on the way (counted as sent) or lines the socket refused once it knew of the close (not
// counted, but their numbers were taken). Only a reset or a crash of the sink may lose lines sent.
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
    long long Repeated = 0;
    long long Garbled = 0;

    long long LostOnTheWay() const { return Sent - Received; }
    long long Refused() const { return LastSerial - Sent; }
    // Lines counted as sent and missing where no reset or crash explains them.
    long long Lost() const
    {
        return MissingInSessions + std::max(0LL, LostOnTheWay() - MissingAtResets - MissingAtCrashes);
    }
    bool Passed() const { return Lost() == 0 && Repeated == 0 && Garbled == 0 && Received <= Sent; }
};

// Serial numbers of a channel run from 1 through its sessions in order; each gap is put down to what
// ended the session before it.
std::vector<TChannelVerdict> CheckChannels(const std::map<std::string, TEngineReport>& reports,
                                           std::vector<TSoakSession> sessions, bool sinkCrashed);
