/*
 * Collects serial characters into RecvBuf from index 1, restarting on a count out of range.
 * Control characters become spaces. Returns the line at CR, LF or SerialLineMax.
 */
#include "engine/serial_receive.h"

std::optional<std::string> AddSerialChar(TChannelInfo& channel, char ch)
{
    const auto code = static_cast<unsigned char>(ch);
    if (channel.RecvCount < 0 || channel.RecvCount >= SerialLineMax) {
        channel.RecvCount = 0;
    }
    ++channel.RecvCount;
    // The ending CR or LF is stored as a space too, so "AB\r" returns the three characters "AB ".
    channel.RecvBuf[static_cast<std::size_t>(channel.RecvCount)] = code < 32 ? ' ' : ch;
    if (code != '\r' && code != '\n' && channel.RecvCount < SerialLineMax) {
        return std::nullopt;
    }
    std::string line(channel.RecvBuf.data() + 1, static_cast<std::size_t>(channel.RecvCount));
    channel.RecvCount = 0;
    return line;
}
