// CPU nanoseconds per built line for each default data type: the static pass once, then the line builder
// (dynamic escapes, mask, HTTP framing) as the timer runs it for every line sent.
#include "engine/lines/escape_expander.h"
#include "engine/lines/line_builder.h"
#include "engine/text_file_lines.h"
#include "helpers/date_time_format.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// A fixed host for the line builder. Its clock is read once at construction, so every line carries
// the same time. Logging and progress calls do nothing, so neither is measured.
class TBenchHost : public lines::TLineHost
{
public:
    TChannelInfos& Channels() override { return channels; }
    std::int32_t TotChannels() const override { return 1; }
    TDateTime LineTime() const override { return now; }
    const std::string& ComputerName() const override { return pcName; }
    const std::string& HttpUserAgent() const override { return userAgent; }
    bool InServiceMode() const override { return false; }
    void AddInfoLog(std::int32_t, std::int32_t, const std::string&) override {}
    void ShowLineProgress(std::int32_t, const std::string&, const std::string&) override {}

    // Two entries so that channel 1 exists; only index 1 is used.
    TChannelInfos channels = TChannelInfos(2);
    TDateTime now = Now();
    std::string pcName = "BENCHPC";
    std::string userAgent = "Pylfex5";
};

struct TBenchType
{
    const char* name;
    std::int32_t format;
    std::vector<std::string> urls;
    std::string dataText; // as channel binding leaves it
};

// Fourteen types, so the closing mean divides by 14. Those with URLs are the HTTP ones, and
// PrepareChannel switches HTTP mode on for them.
const std::vector<TBenchType> kDefaultTypes = {
    {"Text Line",
     dfSimpleText,
     {},
     "Text test line from Pylfex \\m Id \\? on \\p at \\t session \\S serial \\#6\r\n"},
    {"Syslog Line", dfSimpleText, {}, "\\hSyslog test line Pylfex \\m Id \\? from \\i serial \\#0\r\n"},
    {"Masked Line",
     dfMaskedText,
     {},
     "\"Text test line from Pylfex \\m Id \\? on \\p at \"yyyy/mm/dd\"-\"hh:nn:ss:zzz\" session \\S\"\r\n"},
    {"Fixed Line", dfSimpleText, {}, "Pylfex \\m \\p \\o \\S  \\#8\r\n"},
    {"BTS File", dfTextFileRepeat, {}, "sample-bts7#2.txt"},
    {"CSV Line",
     dfSimpleText,
     {},
     "\"Pylfex CSV  \\m\",\"\\i\",\"\\p\",\"\\?\",\"\\o\",\"\\S\",\"\\#8\"\r\n"},
    {"CSV Line 2",
     dfSimpleText,
     {},
     "Pylfex CSV  \\m',\\i,\\p,'\"ID\" \\?','\\o',\\S,''Serial ''\\#8''',end\r\n"},
    {"XML Packet",
     dfSimpleText,
     {},
     "<pylfex><title>Pylfex XML \\m</title><serial>\\#0</serial><session>\\S</session><ipaddr>\\I</ipaddr>"
     "<id>\\?</id><name>\\p</name><stamp>\\o</stamp></pylfex>"},
    {"Json Packet",
     dfSimpleText,
     {},
     "{\"title\":\"Pylfex Json \\m\",\"serial\": \\#0,\"session\":\\S,\"ipaddr\":\"\\I\",\"id\":\\?,"
     "\"name\":\"\\p\",\"stamp\":\"\\o\"\\n}\r\n"},
    {"HTTP GET Request", dfHttpGet, {"/index.html"}, ""},
    {"HTTP PUT Text",
     dfHttpPut,
     {"/upload.html"},
     "Text test line from Pylfex Id \\? on \\p at \\t session \\S serial \\#6"},
    {"HTTP POST Text",
     dfHttpPost,
     {"/upload.html"},
     "Text test line from Pylfex Id \\? on \\p at \\t session \\S serial \\#6"},
    {"HTTP POST Json",
     dfHttpPost,
     {"/upload.html"},
     "{\"title\":\"Pylfex Json \\m\",\"serial\":\\#0,\"session\":\\S,\"ipaddr\":\"\\I\",\"id\":\"\\?\","
     "\"name\":\"\\p\",\"stamp\":\"\\o}"},
    {"HTTP GET Multi Pages", dfHttpGet, {"/page1.html", "/page2.html", "/page3.html"}, ""},
};

// Resets channel 1 completely, so nothing from the previous type carries over, and starts serial
// and session numbers at 1. It then runs the static pass once into client 1's line template, which
// each later BuildLine call works from.
void PrepareChannel(TBenchHost& host, const TBenchType& type)
{
    TChannelInfo& chan = host.channels[1];
    chan = TChannelInfo();
    chan.ChanName = "Bench Channel";
    chan.ChanId = "NET1";
    chan.ChanType = ctTcpClient;
    chan.NextSerialNr = 1;
    chan.NextSessionNr = 1;
    chan.NetRemHost = "127.0.0.1";
    chan.DataFormat = type.format;
    chan.DataText = type.dataText;
    chan.HttpUrls = type.urls;
    chan.HttpUrlCount = std::int32_t(type.urls.size());
    chan.HttpMode = !type.urls.empty();
    std::string text;
    for (int i = 1; i <= 10; ++i) {
        text += "BTS record " + std::to_string(i) + " serial \\#6 at \\t\r\n";
    }
    // Ten numbered records, each with escapes of its own, serve as the channel's text lines.
    chan.TextLines = std::make_shared<const TTextFileLines>(text);
    TMultiCli& cli = chan.Clients[1];
    cli.SessLocalIp = "127.0.0.1";
    cli.SessLocalPort = "50000";
    cli.LineTemplate = lines::ExpandEscapes(host, 1, 1, chan.DataText, false);
}

// CPU time of this thread: on a busy machine wall time would count the other programs too.
double ThreadCpuNanos()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Whole nanoseconds fit exactly in a double up to 2^53, about 104 days of CPU time.
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// Gives the mean CPU nanoseconds of one BuildLine call for channel 1, client 1. After each build
// the client's session line count rises, so successive lines see it grow as in a running session.
// Lines must be above zero.
double NanosPerLine(TBenchHost& host, int lines)
{
    TMultiCli& cli = host.channels[1].Clients[1];
    const double start = ThreadCpuNanos();
    for (int i = 0; i < lines; ++i) {
        lines::BuildLine(host, 1, 1);
        ++cli.SessLines;
    }
    return (ThreadCpuNanos() - start) / lines;
}

} // namespace

// Each type runs 20000 lines unmeasured and then 200000 measured. The mean is unweighted, giving
// every type the same say whatever its cost.
int main()
{
    constexpr int kWarmUpLines = 20000;
    constexpr int kMeasuredLines = 200000;
    TBenchHost host;
    double sum = 0;
    std::printf("%-22s %12s\n", "data type", "ns per line");
    for (const TBenchType& type : kDefaultTypes) {
        // Runs before each type, so every type's serial numbers start again from 1.
        PrepareChannel(host, type);
        // The result is discarded. The measured run then excludes first-use costs such as cold
        // caches.
        NanosPerLine(host, kWarmUpLines);
        const double nanos = NanosPerLine(host, kMeasuredLines);
        sum += nanos;
        std::printf("%-22s %12.0f\n", type.name, nanos);
    }
    std::printf("%-22s %12.0f\n", "mean", sum / double(kDefaultTypes.size()));
    return 0;
}
