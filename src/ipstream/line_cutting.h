#pragma once

#include "ipstream/ip_strm_types.h"

#include <cstdint>
#include <string>

// The session's settings that decide where a received line ends.
struct TLineCutRules
{
    TStrmLineEnd LineEndType = lineendLF;
    bool RawData = false;
    bool StripControls = true;
    int MaxLineLen = 132;
    std::uint8_t CustomLineChar = 0;
    std::int64_t MaxRecvData = 0;
};

// Adds one received byte to the entry's line as the rules store it; true when the line ends with it.
// lastOfRead marks the last byte of a read, which ends a packet line.
bool CutReceivedByte(const TLineCutRules& rules, TStrmChanInfo& info, unsigned char byte, bool lastOfRead);

// Moves the held line into LastLine and counts it into RecvTotal; the line buffer is empty afterwards.
void TakeLine(TStrmChanInfo& info);
