// HTTP responses followed as an HTTP channel does: received bytes cut at CR LF with raw data, gathered
// until the header block ends, then counted up to the announced length. Every completed response starts
// the next one, as the next request would.
#include "engine/http_response.h"
#include "fuzz_input.h"
#include "ipstream/line_cutting.h"

#include <algorithm>

namespace {

struct TResponseTracker
{
    // One received line; true when it completed a response.
    bool Receive(const std::string& line)
    {
        if (respLen == 0) {
            const std::size_t headerEnd = AddHttpHeaderText(recvText, line);
            FUZZ_CHECK(recvText.size() <= HttpHeaderMax);
            if (headerEnd == std::string::npos) {
                return false;
            }
            respLen = HttpResponseLength(recvText, headerEnd);
            FUZZ_CHECK(respLen >= 0);
            rules.MaxRecvData = respLen;
        }
        if (info.RecvTotal < respLen) {
            return false;
        }
        if (const std::optional<std::string> result = HttpResultText(recvText)) {
            FUZZ_CHECK(result->size() <= 99 && result->find("\r\n") == std::string::npos);
        }
        rules.MaxRecvData = 0;
        recvText.clear();
        respLen = 0;
        info.RecvTotal = 0;
        return true;
    }

    TLineCutRules rules{lineendCRLF, true, false, 2048, 0, 0};
    TStrmChanInfo info;
    std::string recvText;
    std::int32_t respLen = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    const std::size_t readSize = std::max<std::size_t>(input.Byte(), 1);
    const std::string bytes = input.Rest();

    TResponseTracker tracker;
    for (std::size_t start = 0; start < bytes.size(); start += readSize) {
        const std::size_t end = std::min(bytes.size(), start + readSize);
        for (std::size_t i = start; i < end; ++i) {
            if (CutReceivedByte(tracker.rules, tracker.info, static_cast<unsigned char>(bytes[i]), i + 1 == end)) {
                TakeLine(tracker.info);
                tracker.Receive(tracker.info.LastLine);
            }
        }
    }
    return 0;
}
