// Runs the engine against a sink that drops a share of its connections every few seconds (reset and
// orderly close in turn, and a crash every so many rounds when asked), stops it, and compares per
// channel the lines the engine's log reports as sent with the lines the sink received, serial number by
// serial number. Each channel has one TCP client, so its serial numbers run on without gap through its
// sessions. Exits 1 when a line counted as sent is lost where nothing explains it (what the sink left
// unread at a crash, what the engine's log told as not delivered, and at most the one send on its way at
// a drop, which few drops catch), or is received twice. With --tls every connection is TLS.
//
//   ./bench/fault_soak [--clients N] [--seconds S] [--lines-per-second L] [--drop-every S]
//                      [--drop-share F] [--crash-every ROUNDS] [--seed N] [--tls]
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
#include <sstream>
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
        } else if (name == "--crash-every") {
            options.Sink.CrashEveryRounds = std::atoi(value);
        } else if (name == "--seed") {
            options.Sink.Seed = static_cast<unsigned>(std::atoi(value));
        } else {
            return false;
        }
    }
    return options.Clients >= 1 && options.Clients <= 5000 && options.LinesPerSecond >= 1 &&
           options.LinesPerSecond <= 59 && options.Seconds > 0;
}

std::string ChannelName(int channel)
{
    return "soak" + std::to_string(channel);
}

// One single-client TCP channel per client; every line names its channel, session and serial number.
void WriteSettings(const QString& folder, const TSoakOptions& options, unsigned short port)
{
    const std::string padding(64, 'x');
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
        << "[FormMain]\r\nLogFileEnabled_Checked=True\r\nLogFileDir_Text=" << folderText
        << "\r\nNetworkNoPing_Checked=True\r\nNetworkAttempts_Value=0\r\nNetworkWaitSecs_Value=5"
           "\r\nNetworkNewSess_Value=200\r\nDataType="
        << dataTypes << "\r\nNetwork=" << WriteTableText(rows) << "\r\n";
    std::ofstream(folderText + "/registry.ini", std::ios::binary)
        << "[Software\\Tarvelo-Systems]\r\ndravon5DirIni=" << folderText << "\r\n";
}

// "<time> soak12: Lines Sent 1,234, Last Serial Number 1,234" of the log the engine wrote at its stop, and
// every "<time> soak12 Not Delivered - 5 Lines Counted as Sent - <reason>" before or after it.
std::map<std::string, TEngineReport> ReadReports(const QString& folder)
{
    std::map<std::string, TEngineReport> reports;
    std::map<std::string, long long> notDelivered;
    const auto number = [](const std::string& text) {
        long long value = 0;
        for (const char c : text) {
            if (c >= '0' && c <= '9') {
                value = value * 10 + (c - '0');
            } else if (c != ',' && c != '.' && c != ' ' && c != '\'') {
                break;
            }
        }
        return value;
    };
    // A run past midnight goes on in the next day's file.
    std::string text;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("pylfex-*.txt")}, QDir::Files, QDir::Name)) {
        std::ifstream log((folder + "/" + name).toStdString(), std::ios::binary);
        text.append(std::istreambuf_iterator<char>(log), {});
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t dropped = line.find(" Not Delivered - ");
        const std::size_t nameStart = line.find(' ');
        if (dropped != std::string::npos && nameStart < dropped) {
            notDelivered[line.substr(nameStart + 1, dropped - nameStart - 1)] +=
                number(line.substr(dropped + 17));
            continue;
        }
        const std::size_t sent = line.find(": Lines Sent ");
        const std::size_t serial = line.find(", Last Serial Number ");
        if (sent == std::string::npos || serial == std::string::npos || nameStart >= sent) {
            continue;
        }
        // The last report of a channel counts: the one of the stop.
        reports[line.substr(nameStart + 1, sent - nameStart - 1)] = {
            number(line.substr(sent + 13, serial - sent - 13)), number(line.substr(serial + 21))};
    }
    for (auto& [channel, report] : reports) {
        report.NotDelivered = notDelivered[channel];
    }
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

int Report(const TSoakOptions& options, const TSinkCounts& counts, const std::vector<TChannelVerdict>& verdicts)
{
    TChannelVerdict total{"all"};
    long long lost = 0;
    int failed = 0;
    for (const TChannelVerdict& v : verdicts) {
        total.Sent += v.Sent;
        total.LastSerial += v.LastSerial;
        total.Received += v.Received;
        total.MissingAtResets += v.MissingAtResets;
        total.MissingAtCrashes += v.MissingAtCrashes;
        total.MissingAtCloses += v.MissingAtCloses;
        total.LeftUnread += v.LeftUnread;
        total.NotDelivered += v.NotDelivered;
        total.Repeated += v.Repeated;
        total.Garbled += v.Garbled;
        lost += v.Lost();
        if (!v.Passed() && ++failed <= 20) {
            std::printf(
                "  %s: sent %lld, received %lld, serial numbers to %lld, missing after resets %lld, "
                "after crashes %lld, after closes %lld, inside sessions %lld, repeated %lld, "
                "garbled %lld; left unread at crashes %lld, not delivered %lld, one send a drop %lld\n",
                v.Channel.c_str(), v.Sent, v.Received, v.LastSerial, v.MissingAtResets, v.MissingAtCrashes,
                v.MissingAtCloses, v.MissingInSessions, v.Repeated, v.Garbled, v.LeftUnread, v.NotDelivered,
                v.DropAllowance());
        }
    }
    const TSendsOnTheirWay onTheirWay = CountSendsOnTheirWay(verdicts, options.LinesPerSecond);
    const bool passed =
        failed == 0 && onTheirWay.Few() && static_cast<int>(verdicts.size()) == options.Clients;
    std::printf("Channels:               %zu of %d reported\n", verdicts.size(), options.Clients);
    std::printf("Connections:            %d; the sink closed %d orderly, reset %d, crashed %d times\n",
                counts.Connections, counts.OrderlyCloses, counts.Resets, counts.Crashes);
    std::printf("Lines sent:             %lld (as the engine reported at its stop)\n", total.Sent);
    std::printf("Lines received:         %lld\n", total.Received);
    std::printf("Lost on the way:        %lld, sent into sessions that the sink reset or crashed (%lld bytes "
                "were waiting unread at its crashes)\n",
                total.LostOnTheWay(), counts.BytesDroppedUnread);
    std::printf("Lost at drops:          %lld left unread at crashes; %lld sends on their way at %lld drops "
                "(one in %lld at most, or %lld)\n",
                total.LeftUnread, onTheirWay.Sends, onTheirWay.Drops, DropsPerSendOnItsWay,
                SendsOnTheirWayInAnyRun);
    std::printf("Not delivered:          %lld, told in the engine's log\n", total.NotDelivered);
    std::printf(
        "Lines refused:          %lld, built after a drop the socket knew of, never counted as sent\n",
        total.Refused());
    std::printf("Serial numbers missing: %lld after resets, %lld after crashes, %lld after orderly closes\n",
                total.MissingAtResets, total.MissingAtCrashes, total.MissingAtCloses);
    std::printf("Lost otherwise:         %lld\n", lost);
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
                             "[--drop-every S] [--drop-share F] [--crash-every ROUNDS] [--seed N] [--tls]\n");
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
        "Soak: %d TCP%s clients, %d lines a second each, for %.0f s; every %.1f s the sink drops %.0f%% "
        "of its connections%s\n",
        options.Clients, options.Sink.Tls ? " TLS" : "", options.LinesPerSecond, options.Seconds,
        options.Sink.DropEverySecs, options.Sink.DropShare * 100,
        options.Sink.CrashEveryRounds > 0
            ? (", crashing every " + std::to_string(options.Sink.CrashEveryRounds) + " rounds").c_str()
            : "");
    std::fflush(stdout);
    TFormMain form(false);
    QCoreApplication::processEvents();
    form.StartAllStreams();
    RunFor(options.Seconds);
    form.StopAllStreams();
    // The engine's ends of the connections are closed; the sink reads them to their ends.
    const bool drained = RunUntil([&sink] { return sink.OpenConnections() == 0; }, 30);
    const TSinkCounts counts = sink.Counts();
    const std::vector<TSoakSession> sessions = sink.Finish();
    if (!drained) {
        std::printf("The sink still had %d connections open 30 s after the stop\n", sink.OpenConnections());
    }
    return Report(options, counts,
                  CheckChannels(ReadReports(folder.path()), sessions, counts.Crashes > 0,
                                options.LinesPerSecond)) |
           (drained ? 0 : 1);
}
