/*
 * Feeds received bytes one at a time into a channel entry's line buffer and decides, per byte,
 * whether the line ends under the session's rules. LineLen, not the string's size, marks how much
 * of LineBuf holds the current line, so the buffer is reused from line to line without shrinking.
 * Call TakeLine after CutReceivedByte returns true, before the next byte arrives.
 */
#include "ipstream/line_cutting.h"

namespace {

void append(TStrmChanInfo& info, unsigned char value)
{
    // The buffer grows 8 bytes past the write position only when it is full, so stale bytes beyond
    // LineLen from earlier lines remain but are never read.
    if (static_cast<std::size_t>(info.LineLen) >= info.LineBuf.size()) {
        info.LineBuf.resize(static_cast<std::size_t>(info.LineLen) + 8);
    }
    info.LineBuf[static_cast<std::size_t>(info.LineLen++)] = static_cast<char>(value);
}

} // namespace

bool CutReceivedByte(const TLineCutRules& rules, TStrmChanInfo& info, unsigned char byte, bool lastOfRead)
{
    bool lineEnd = false;
    int compared = byte; // what a custom line end is compared with
    if (byte >= 32) {
        append(info, byte);
    } else {
        if (rules.LineEndType == lineendLF) {
            lineEnd = byte == 10;
        } else if (rules.LineEndType == lineendCR) {
            // In CR mode a form feed (12) ends the line as well.
            lineEnd = byte == 13 || byte == 12;
        } else if (rules.LineEndType == lineendCRLF && byte == 10 && info.LineLen >= 1 &&
                   info.LineBuf[static_cast<std::size_t>(info.LineLen - 1)] == 13) {
            lineEnd = true;
            // Without RawData the CR stored just before is taken back, so "ab\r\n" yields "ab";
            // with RawData both bytes stay.
            if (!rules.RawData) {
                --info.LineLen;
            }
        }
        if (rules.RawData) {
            append(info, byte);
        } else if (byte == 13 && rules.LineEndType == lineendCRLF) {
            append(info, byte); // the LF that follows looks for it
        } else if (byte == 13 || byte == 12 || rules.StripControls) {
            // Dropped bytes compare as 0 against a custom line char; other controls are stored and
            // compared as a space.
            compared = 0;
        } else {
            append(info, ' ');
            compared = ' ';
        }
    }
    // The length limit ends a line whatever the end type, and is checked before the custom and
    // packet rules.
    if (info.LineLen >= rules.MaxLineLen) {
        lineEnd = true;
    } else if (rules.LineEndType == lineendCustom) {
        lineEnd = lineEnd || compared == rules.CustomLineChar;
    } else if (rules.LineEndType == lineendPacket) {
        lineEnd = lineEnd || lastOfRead;
    }
    // For example RecvTotal 90 and LineLen 10 with MaxRecvData 100 ends the line here, so the cap
    // closes the current line.
    if (rules.MaxRecvData > 0 && info.RecvTotal + info.LineLen >= rules.MaxRecvData) {
        lineEnd = true;
    }
    return lineEnd;
}

void TakeLine(TStrmChanInfo& info)
{
    info.LastLine.assign(info.LineBuf.data(), static_cast<std::size_t>(info.LineLen));
    info.RecvTotal += info.LineLen;
    info.LineLen = 0;
}
