/*
 * Builds the next line a client sends into its LastLine, taking the data the channel's format
 * names: a line of a text file, a block of a binary file, the client's template, or the template
 * used as a date pattern. Text is then expanded with every escape, HTTP formats wrap the result in
 * a request for the session's current URL, and a channel with a single client shows its progress.
 * A file sent once stops the channel by setting its format to none.
 */
#include "engine/lines/line_builder.h"

#include "engine/info_log.h"
#include "engine/lines/date_text_cache.h"
#include "engine/lines/escape_expander.h"
#include "engine/lines/http_request.h"
#include "engine/text_file_lines.h"
#include "helpers/general.h"
#include "netpack/buffered_file_stream.h"
#include "platform/text_trim.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace lines {

namespace {

// HttpDiscTrg is set to this many seconds from the moment a request is built.
constexpr std::int64_t kHttpResponseWaitSecs = 10;
constexpr std::string_view kBinaryLastLine = "<binary data>";
constexpr std::int64_t kMaxBinPosition = std::numeric_limits<std::int32_t>::max();

bool IsHttpFormat(std::int32_t format)
{
    return format == dfHttpGet || format == dfHttpPost || format == dfHttpPut;
}

THttpMethod HttpMethodOf(std::int32_t format)
{
    if (format == dfHttpPost) {
        return THttpMethod::Post;
    }
    return format == dfHttpPut ? THttpMethod::Put : THttpMethod::Get;
}

void FinishOnceFile(TLineHost& host, std::int32_t channel, TChannelInfo& chan)
{
    // With dfNone, later calls to BuildLine fall to its default case and build nothing.
    chan.DataFormat = dfNone;
    host.AddInfoLog(channel, lkLongTime, "Finished Sending File - " + chan.DataText);
}

// False when a file sent once has ended.
bool TakeTextLine(TLineHost& host, std::int32_t channel, TChannelInfo& chan, std::string& line)
{
    const std::size_t fileSize = chan.TextLines ? chan.TextLines->Size() : 0;
    // At the end, a repeating file starts again at its first line, and an empty or missing file
    // yields no line.
    if (chan.TextLinePos >= fileSize) {
        if (chan.DataFormat == dfTextFileOnce) {
            FinishOnceFile(host, channel, chan);
            return false;
        }
        chan.TextLinePos = 0;
        if (fileSize == 0) {
            return false;
        }
    }
    line = chan.TextLines->LineAt(chan.TextLinePos, chan.TextLinePos);
    // Each line gets CR LF before its escapes are expanded.
    line += "\r\n";
    return true;
}

void TakeBinaryBlock(TLineHost& host, std::int32_t channel, TChannelInfo& chan, TMultiCli& cli)
{
    TBufferedFileStream* stream = chan.BinStream.get();
    if (stream == nullptr) {
        return;
    }
    // The count stops at the largest 32-bit value, so on a bigger file the stream's own position tells the
    // end of the pass.
    const std::int64_t fileSize = stream->Size();
    // A 3 GB file, for example, leaves BinPosition stuck at 2147483647 long before its end, so the
    // stream's position ends the pass.
    if (chan.BinPosition >= fileSize || stream->Position() >= fileSize) {
        if (chan.DataFormat == dfBinaryFileOnce) {
            FinishOnceFile(host, channel, chan);
            return;
        }
        chan.BinPosition = 0;
        stream->Seek(0, TSeekOrigin::Beginning);
    }
    // The block is read straight into LastLine. A negative block size reads nothing, and a short
    // read at the end trims the line to the bytes actually read.
    cli.LastLine.resize(size_t(std::max(chan.BinBlockSize, 0)));
    const size_t count = stream->Read(cli.LastLine.data(), cli.LastLine.size());
    cli.LastLine.resize(count);
    // The sum is taken in 64 bits and capped, so the count never wraps negative.
    chan.BinPosition = std::int32_t(
        std::min<std::int64_t>(std::int64_t(chan.BinPosition) + std::int64_t(count), kMaxBinPosition));
    if (!host.InServiceMode()) {
        host.ShowLineProgress(channel, IntToGroupedStr(chan.BinPosition), std::string(kBinaryLastLine));
    }
}

void WrapHttpRequest(TLineHost& host, TChannelInfo& chan, TMultiCli& cli)
{
    // SessLines picks the URL; outside 0 to HttpUrlCount - 1 it goes back to the first URL.
    if (cli.SessLines >= chan.HttpUrlCount || cli.SessLines < 0) {
        cli.SessLines = 0;
    }
    const size_t urlIndex = size_t(cli.SessLines);
    // An index past the stored URLs gives an empty URL.
    const std::string url = urlIndex < chan.HttpUrls.size() ? chan.HttpUrls[urlIndex] : std::string();
    cli.HttpDiscTrg = TriggerNowPlusSecs(kHttpResponseWaitSecs);
    // The expanded text becomes the request's parameters, and the request then replaces it in
    // LastLine.
    cli.LastLine = BuildHttpRequest(HttpMethodOf(chan.DataFormat), url, cli.LastLine, host.HttpUserAgent(),
                                    chan.NetRemHost);
    if (!cli.LogSuspended) {
        // The request is logged under channel 0 unless the client's logging is suspended.
        host.AddInfoLog(0, lkLongTime, cli.LastLine);
    }
}

} // namespace

void BuildLine(TLineHost& host, std::int32_t channel, std::int32_t client)
{
    TChannelInfos& channels = host.Channels();
    if (channel < 1 || channel > host.TotChannels() || size_t(channel) >= channels.size()) {
        return;
    }
    TChannelInfo& chan = channels[size_t(channel)];
    if (client < 1 || client > chan.TotClients || size_t(client) >= chan.Clients.size()) {
        return;
    }
    TMultiCli& cli = chan.Clients[size_t(client)];
    // Cleared so that each early return leaves an empty line.
    cli.LastLine.clear();

    // The piece of data the line is expanded from; LastLine keeps its room from line to line.
    const std::string* source = &cli.LineTemplate;
    std::string taken;
    switch (chan.DataFormat) {
    case dfTextFileOnce:
    case dfTextFileRepeat:
        if (!TakeTextLine(host, channel, chan, taken)) {
            return;
        }
        source = &taken;
        break;
    case dfBinaryFileOnce:
    case dfBinaryFileRepeat:
        TakeBinaryBlock(host, channel, chan, cli);
        return; // a block gets no escapes and no framing
    case dfSimpleText:
    case dfMaskedText:
    case dfHttpGet:
    case dfHttpPost:
    case dfHttpPut:
        break;
    default:
        return;
    }

    // An empty source skips expansion, but an HTTP format still sends a request with no
    // parameters.
    if (!source->empty()) {
        if (chan.DataFormat == dfMaskedText) {
            // For masked text the template is first formatted as a date pattern with the line
            // time, and that result is then expanded.
            taken = CachedDateText(*source, host.LineTime());
            source = &taken;
        }
        ExpandEscapesInto(host, channel, client, *source, true, cli.LastLine);
    }
    if (IsHttpFormat(chan.DataFormat)) {
        WrapHttpRequest(host, chan, cli);
    }
    // Only a single-client channel outside service mode shows its line, trimmed of blanks and
    // control characters, with the line count.
    if (chan.TotClients <= 1 && !host.InServiceMode()) {
        host.ShowLineProgress(channel, IntToGroupedStr(chan.TotLines), TrimBlanksAndControls(cli.LastLine));
    }
}

} // namespace lines
