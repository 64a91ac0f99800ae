// Runs the engine against a sink that, at rounds a few seconds apart, drops a share of its connections
// (reset and orderly close in turn) and stalls another share (stops reading for seconds to tens of
// seconds, then resets or reads again), and crashes every so many rounds when asked; stops it, and
// compares per channel the lines the engine reports as sent with the lines the sink received, serial
// number by serial number. Each channel has one TCP client, so its serial numbers run on without gap
// through its sessions. Exits 1 when a line counted as sent is lost where nothing explains it (what the
// sink's system held unread at a reset or crash, what the engine's log told as not delivered; a line may
// be both), when the log tells of a session more than it missed, when a line is received twice, or when
// the sink did not drop or stall what it set out to. With --tls every connection is TLS.
//
//   ./bench/fault_soak [--clients N] [--seconds S] [--lines-per-second L] [--drop-every S]
//                      [--drop-share F] [--stall-share F] [--stall-max S] [--crash-every ROUNDS]
//                      [--seed N] [--tls]
#include "engine/form_main.h"
#include "helpers/table_text.h"
#include "soak_check.h"
#include "soak_sink.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

struct TSoakOptions
{
    int Clients = 300;
    double Seconds = 30;
    int LinesPerSecond = 10;
    TSoakSink::TOptions Sink;
};

bool ParseOptions(int argc, char** argv, TSoakOptions& options)
{
    for (int i = 1; i < argc;) {
        const std::string name = argv[i];
        if (name == "--tls") {
            options.Sink.Tls = true;
            ++i;
            continue;
        }
        if (i + 1 == argc) {
            return false;
        }
        const char* value = argv[i + 1];
        i += 2;
        if (name == "--clients") {
            options.Clients = std::atoi(value);
        } else if (name == "--seconds") {
            options.Seconds = std::atof(value);
        } else if (name == "--lines-per-second") {
            options.LinesPerSecond = std::atoi(value);
        } else if (name == "--drop-every") {
            options.Sink.DropEverySecs = std::atof(value);
        } else if (name == "--drop-share") {
            options.Sink.DropShare = std::atof(value);
        } else if (name == "--stall-share") {
            options.Sink.StallShare = std::atof(value);
        } else if (name == "--stall-max") {
            options.Sink.StallMaxSecs = std::atof(value);
        } else if (name == "--crash-every") {
            options.Sink.CrashEveryRounds = std::atoi(value);
        } else if (name == "--seed") {
            options.Sink.Seed = static_cast<unsigned>(std::atoi(value));
        } else {
            return false;
        }
    }
    return options.Clients >= 1 && options.Clients <= 5000 && options.LinesPerSecond >= 1 &&
           options.LinesPerSecond <= 59 && options.Seconds > 0 &&
           options.Sink.StallMaxSecs >= options.Sink.StallMinSecs;
}

std::string ChannelName(int channel)
{
    return "soak" + std::to_string(channel);
}

// One single-client TCP channel per client; every line names its channel, session and serial number, and
// is long enough that a stall soon fills the sink's receive buffer. The connection log tells where each
// session begins, and every line refused.
void WriteSettings(const QString& folder, const TSoakOptions& options, unsigned short port)
{
    const std::string padding(400, 'x');
    const std::string dataTypes =
        WriteTableText({{"Soak Line", "Simple Text", "SOAK \\m \\S \\#0 " + padding, "False"}});
    std::vector<std::vector<std::string>> rows;
    for (int channel = 1; channel <= options.Clients; ++channel) {
        rows.push_back({ChannelName(channel), "TCP Client", "True", "0.0.0.0", "0", "IPv4",
                        options.Sink.Tls ? "True" : "False", "127.0.0.1", std::to_string(port), "1", "0",
                        "Soak Line", "Each Second", std::to_string(options.LinesPerSecond), "1", "",
                        std::to_string(channel)});
    }
    const std::string folderText = folder.toStdString();
    std::ofstream(folderText + "/pylfex5.ini", std::ios::binary)
        << "[FormMain]\r\nLogFileEnabled_Checked=True\r\nLogFileConn_Checked=True\r\nLogFileDir_Text="
        << folderText
        << "\r\nNetworkNoPing_Checked=True\r\nNetworkAttempts_Value=0\r\nNetworkWaitSecs_Value=5"
           "\r\nNetworkNewSess_Value=200\r\nDataType="
        << dataTypes << "\r\nNetwork=" << WriteTableText(rows) << "\r\n";
    std::ofstream(folderText + "/registry.ini", std::ios::binary)
        << "[Software\\Tarvelo-Systems]\r\ndravon5DirIni=" << folderText << "\r\n";
}

long long NumberAt(const std::string& text, std::size_t start)
{
    long long value = 0;
    for (std::size_t index = start; index < text.size(); ++index) {
        const char c = text[index];
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
        } else if (c != ',' && c != '.' && c != ' ' && c != '\'') {
            break;
        }
    }
    return value;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One line of the engine's log, after its time: "soak12: Lines Sent 1,234, Last Serial Number 1,250" of the
// stop (the last one counts), or a session's line "soak12 <message>": " Connected OK" (in clear) or
// " SSL Connected with ..." (TLS) as its next session begins, " Not Delivered - 5 Lines Counted as Sent -
// <reason>", and a line refused: " Buffer Full Sending Data" or " Failed to Send Data...".
void ReadLogLine(const std::string& line, std::map<std::string, TEngineReport>& reports,
                 std::map<std::string, long long>& sessionNumbers, std::set<std::string>& stopReported)
{
    const std::size_t nameStart = line.find(' ') + 1;
    const std::size_t nameEnd = line.find(' ', nameStart);
    if (nameStart == 0 || nameEnd == std::string::npos || nameEnd == nameStart) {
        return;
    }
    const std::string message = line.substr(nameEnd);
    if (line[nameEnd - 1] == ':') {
        const std::size_t serial = message.find(", Last Serial Number ");
        if (message.rfind(" Lines Sent ", 0) == 0 && serial != std::string::npos) {
            const std::string channel = line.substr(nameStart, nameEnd - nameStart - 1);
            stopReported.insert(channel);
            TEngineReport& report = reports[channel];
            report.LinesSent = NumberAt(message, 12);
            report.LastSerial = NumberAt(message, serial + 21);
        }
        return;
    }
    const std::string channel = line.substr(nameStart, nameEnd - nameStart);
    long long& session = sessionNumbers[channel];
    if (EndsWith(message, " Connected OK") || message.rfind(" SSL Connected with ", 0) == 0) {
        ++session;
    } else if (message.rfind(" Not Delivered - ", 0) == 0) {
        reports[channel].Sessions[session].NotDelivered += NumberAt(message, 17);
    } else if (message == " Buffer Full Sending Data" || message.rfind(" Failed to Send Data", 0) == 0) {
        ++reports[channel].Sessions[session].Refused;
    }
}

std::map<std::string, TEngineReport> ReadReports(const QString& folder)
{
    std::map<std::string, TEngineReport> reports;
    std::map<std::string, long long> sessionNumbers;
    std::set<std::string> stopReported;
    // A run past midnight goes on in the next day's file.
    for (const QString& name :
         QDir(folder).entryList({QStringLiteral("pylfex-*.txt")}, QDir::Files, QDir::Name)) {
        std::ifstream log((folder + "/" + name).toStdString(), std::ios::binary);
        for (std::string line; std::getline(log, line);) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            ReadLogLine(line, reports, sessionNumbers, stopReported);
        }
    }
    // Only the channels of the stop report are the soak's.
    std::erase_if(reports, [&](const auto& entry) { return !stopReported.contains(entry.first); });
    return reports;
}

void RunFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunUntil(const std::function<bool()>& done, double seconds)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!done() && Clock::now() < end) {
        RunFor(0.1);
    }
    return done();
}

void Add(TChannelVerdict& total, const TChannelVerdict& verdict)
{
    total.Sent += verdict.Sent;
    total.LastSerial += verdict.LastSerial;
    total.Received += verdict.Received;
    total.Missing += verdict.Missing;
    total.LeftUnread += verdict.LeftUnread;
    total.NotDelivered += verdict.NotDelivered;
    total.RefusedTold += verdict.RefusedTold;
    total.OverReported += verdict.OverReported;
    total.MissedUntold += verdict.MissedUntold;
    total.Repeated += verdict.Repeated;
    total.Garbled += verdict.Garbled;
}

// A run that set out to drop or stall connections and did not has proved nothing.
bool FaultsMissing(const TSoakOptions& options, const TSinkCounts& counts)
{
    const bool rounds = options.Sink.DropEverySecs > 0;
    bool missing = false;
    if (rounds && options.Sink.DropShare > 0 && counts.Resets + counts.OrderlyCloses == 0) {
        std::printf("The sink set out to drop connections and dropped none\n");
        missing = true;
    }
    if (rounds && options.Sink.StallShare > 0 && counts.Stalls == 0) {
        std::printf("The sink set out to stall connections and stalled none\n");
        missing = true;
    }
    return missing;
}

int Report(const TSoakOptions& options, const TSinkCounts& counts,
           const std::vector<TChannelVerdict>& verdicts)
{
    TChannelVerdict total{"all"};
    long long lost = 0;
    long long both = 0;
    int failed = 0;
    for (const TChannelVerdict& v : verdicts) {
        Add(total, v);
        lost += std::max(0LL, v.Unexplained());
        both += std::max(0LL, v.Overlap());
        if (!v.Passed() && ++failed <= 20) {
            std::printf(
                "  %s: sent %lld, received %lld, serial numbers to %lld, missing %lld; left unread %lld, "
                "not delivered %lld, both %lld, refused %lld (told %lld); unexplained %lld, over-reported "
                "%lld, repeated %lld, garbled %lld\n",
                v.Channel.c_str(), v.Sent, v.Received, v.LastSerial, v.Missing, v.LeftUnread, v.NotDelivered,
                v.Overlap(), v.Refused(), v.RefusedTold, v.Unexplained(), v.OverReported, v.Repeated,
                v.Garbled);
        }
    }
    const double scheduled = double(options.Clients) * options.LinesPerSecond * options.Seconds;
    const bool faultsMissing = FaultsMissing(options, counts);
    const bool passed = failed == 0 && !faultsMissing && static_cast<int>(verdicts.size()) == options.Clients;
    std::printf("Channels:               %zu of %d reported\n", verdicts.size(), options.Clients);
    std::printf(
        "Connections:            %d; the sink closed %d orderly, reset %d, stalled %d (then reset %d), "
        "crashed %d times\n",
        counts.Connections, counts.OrderlyCloses, counts.Resets, counts.Stalls, counts.StallsReset,
        counts.Crashes);
    std::printf(
        "Lines sent:             %lld of %.0f scheduled (%.1f %%), as the engine reported at its stop\n",
        total.Sent, scheduled, 100.0 * double(total.Sent) / scheduled);
    std::printf("Lines received:         %lld\n", total.Received);
    std::printf("Left unread:            %lld whole lines in the sink's system at its resets and crashes\n",
                total.LeftUnread);
    std::printf("Not delivered:          %lld, told in the engine's log\n", total.NotDelivered);
    std::printf(
        "Unread and told:        %lld, held by the sink's system unacknowledged at a reset or crash\n", both);
    std::printf(
        "Lines refused:          %lld, never counted as sent: %lld told in the log, %lld at once after "
        "a drop\n",
        total.Refused(), total.RefusedTold, total.RefusedUntold());
    std::printf("Unexplained:            %lld lost without a word; %lld told or left unread beyond what a "
                "session missed\n",
                lost, total.OverReported);
    std::printf("Repeated or garbled:    %lld\n", total.Repeated + total.Garbled);
    std::printf("Channels failed:        %d\n", failed);
    std::printf("%s\n", passed ? "PASS" : "FAIL");
    return passed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    TSoakOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: fault_soak [--clients 1..5000] [--seconds S] [--lines-per-second 1..59] "
                             "[--drop-every S] [--drop-share F] [--stall-share F] [--stall-max S] "
                             "[--crash-every ROUNDS] [--seed N] [--tls]\n");
        return 2;
    }
    // Two descriptors per client (ours and the sink's), and some to spare.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir folder;
    QTemporaryDir sysroot; // no serial ports of the machine
    TSoakSink sink(options.Sink);
    WriteSettings(folder.path(), options, sink.Port());
    qputenv("PYLFEX5_REGISTRY", (folder.path() + "/registry.ini").toLocal8Bit());
    qputenv("PYLFEX5_SYSROOT", sysroot.path().toLocal8Bit());

    std::printf(
        "Soak: %d TCP%s clients, %d lines a second each, for %.0f s; about every %.1f s the sink drops "
        "%.0f%% "
        "of its connections and stalls %.0f%% for %.0f to %.0f s%s\n",
        options.Clients, options.Sink.Tls ? " TLS" : "", options.LinesPerSecond, options.Seconds,
        options.Sink.DropEverySecs, options.Sink.DropShare * 100, options.Sink.StallShare * 100,
        options.Sink.StallMinSecs, options.Sink.StallMaxSecs,
        options.Sink.CrashEveryRounds > 0
            ? (", crashing every " + std::to_string(options.Sink.CrashEveryRounds) + " rounds").c_str()
            : "");
    std::fflush(stdout);
    TFormMain form(false);
    QCoreApplication::processEvents();
    // Faults come between the engine's sends, on its thread.
    QTimer faults;
    QObject::connect(&faults, &QTimer::timeout, [&sink] { sink.InjectDueFaults(); });
    faults.start(10);
    form.StartAllStreams();
    RunFor(options.Seconds);
    faults.stop();
    sink.EndFaults();
    form.StopAllStreams();
    // The engine's ends of the connections are closed; the sink reads them to their ends.
    const bool drained = RunUntil([&sink] { return sink.OpenConnections() == 0; }, 30);
    const TSinkCounts counts = sink.Counts();
    const std::vector<TSoakSession> sessions = sink.Finish();
    if (!drained) {
        std::printf("The sink still had %d connections open 30 s after the stop\n", sink.OpenConnections());
    }
    return Report(options, counts, CheckChannels(ReadReports(folder.path()), sessions)) | (drained ? 0 : 1);
}
