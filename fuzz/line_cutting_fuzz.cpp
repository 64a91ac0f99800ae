// Received bytes cut into lines in every line-end mode, with and without raw data and a received-data
// limit, read in pieces of any size.
#include "fuzz_input.h"
#include "ipstream/line_cutting.h"

#include <algorithm>
#include <array>

namespace {

// Chosen by the low three bits of the flags byte; values 5 to 7 wrap round, so flags 6 gives 6 % 5
// = 1, lineendLF.
constexpr std::array<TStrmLineEnd, 5> kLineEnds = {lineendCR, lineendLF, lineendCustom, lineendPacket,
                                                   lineendCRLF};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    const std::uint8_t flags = input.Byte();
    TLineCutRules rules;
    rules.LineEndType = kLineEnds[(flags & 7) % kLineEnds.size()];
    rules.RawData = flags & 8;
    rules.StripControls = flags & 16;
    // A byte of 0 gives -1; the checks below treat any MaxLineLen under 1 as 1.
    rules.MaxLineLen = static_cast<int>(input.Byte()) - 1; // -1 to 254
    rules.CustomLineChar = input.Byte();
    rules.MaxRecvData = input.Byte();
    // A read size of 0 would never advance the loop, so it is at least 1.
    const std::size_t readSize = std::max<std::size_t>(input.Byte(), 1);
    const std::string bytes = input.Rest();

    TStrmChanInfo info;
    std::string delivered;
    std::int64_t deliveredCount = 0;
    for (std::size_t start = 0; start < bytes.size(); start += readSize) {
        const std::size_t end = std::min(bytes.size(), start + readSize);
        for (std::size_t i = start; i < end; ++i) {
            // The last argument is true only for the final byte of each piece of readSize bytes.
            if (CutReceivedByte(rules, info, static_cast<unsigned char>(bytes[i]), i + 1 == end)) {
                // Read before TakeLine empties LineLen, so the delivered line can be compared with
                // what was held.
                const std::int32_t held = info.LineLen;
                TakeLine(info);
                FUZZ_CHECK(info.LineLen == 0 && info.LastLine.size() == static_cast<std::size_t>(held));
                FUZZ_CHECK(info.LastLine.size() <= static_cast<std::size_t>(std::max(rules.MaxLineLen, 1)));
                delivered += info.LastLine;
                deliveredCount += held;
            }
        }
    }
    // RecvTotal counts only bytes that left in delivered lines; the unfinished remainder in
    // LineBuf is not counted.
    FUZZ_CHECK(info.RecvTotal == deliveredCount);
    FUZZ_CHECK(info.LineLen >= 0 && info.LineLen <= std::max(rules.MaxLineLen, 1));
    // Delivered lines plus the unfinished remainder; in raw mode this must rebuild the input byte
    // for byte.
    const std::string all = delivered + info.LineBuf.substr(0, static_cast<std::size_t>(info.LineLen));
    if (rules.RawData) {
        FUZZ_CHECK(all == bytes); // raw lines only cut, never change
    } else {
        for (const char c : all) {
            const auto byte = static_cast<unsigned char>(c);
            // Without raw data, only bytes 32 and above may remain, apart from CR in CRLF mode.
            FUZZ_CHECK(byte >= 32 || (byte == 13 && rules.LineEndType == lineendCRLF));
        }
    }
    return 0;
}
