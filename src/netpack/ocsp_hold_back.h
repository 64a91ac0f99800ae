#pragma once

#include "netpack/tick_triggers.h"

#include <cstdint>
#include <map>
#include <string>

// Questions to OCSP responders that failed, held back by responder and certificate so that a responder that
// cannot be reached, or answers nothing usable, is not asked at every handshake. The wait starts at a
// minute and doubles with each further failure, up to an hour; it is timed with the tick triggers.
class TOcspHoldBack
{
public:
    static constexpr std::int64_t FirstWaitSecs = 60;
    static constexpr std::int64_t LongestWaitSecs = 3600;

    // The key of a question about certificate digest to the responder at url.
    static std::string Key(const std::string& url, const std::string& digest) { return url + " " + digest; }

    bool HeldBack(const std::string& key) const;
    // Holds the key back; gives the trigger at which it may be asked again.
    TTickTrigger Failed(const std::string& key);
    void Answered(const std::string& key);

private:
    struct TFailures
    {
        int Count = 0;
        TTickTrigger Until = TriggerImmediate;
    };
    std::map<std::string, TFailures> failures;
};
