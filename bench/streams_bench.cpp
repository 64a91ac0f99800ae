// Speed and size of the engine beside loggen (syslog-ng's load generator) doing the same work: 2000 TCP
// clients sending 59 lines of about 128 bytes each second to a local counting server, measured over the
// same steady window once every client is connected. Prints for both the lines per second, CPU seconds
// per million lines and peak memory, and their ratios; for the engine also the longest timer tick and how
// evenly each client's lines leave (its bursts should come 1000 ms apart).
//
// With "tls" the engine's clients speak TLS to the counting server (loggen is then left out), verify its
// certificate and keep their sessions, and their connecting is timed as handshakes per second. Given an age
// in seconds as well, the server ends every connection that old with a close notification; the clients
// reconnect (retry wait 5 s), and the handshakes of the window are counted, the resumed ones apart.
//
//   ./bench/streams_bench [clients] [often-by] [seconds] [tls [close-at-age]]
#include "counting_server.h"
#include "engine/form_main.h"
#include "helpers/table_text.h"
#include "loggen_run.h"
#include "timed_ticks.h"

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using bench::Clock;
using bench::Seconds;
using bench::RunFor;
using bench::TCountingServer;
using bench::ThreadCpuSeconds;
using bench::TTimedTicksApplication;

constexpr double kSettleSecs = 2.0;
constexpr int kLineBytes = 128;

void WriteSettings(const QString& folder, int clients, int oftenBy, unsigned short port, bool tls,
                   bool closing)
{
    const std::string dataTypes = WriteTableText(
        {{"Text Line", "Simple Text",
          // About 128 bytes with its CR LF, as loggen is asked to send.
          "Text test line from Pylfex \\m Id \\? on \\p at \\t session \\S serial \\#6 with padding to a "
          "typical line size",
          "False"}});
    const std::string network =
        WriteTableText({{"Bench", "Multi TCP Client", "True", "0.0.0.0", "0", "IPv4", tls ? "True" : "False", "127.0.0.1",
                         std::to_string(port), std::to_string(clients), "0", "Text Line", "Each Second",
                         std::to_string(oftenBy), "1", "", ""}});
    std::ofstream settings((folder + "/pylfex5.ini").toStdString(), std::ios::binary);
    settings << "[FormMain]\r\nNetworkNoPing_Checked=True\r\nNetworkNewSess_Value=200\r\nDataType="
             << dataTypes << "\r\nNetwork=" << network << "\r\n";
    if (tls) {
        settings << "NetworkSslCliCertAuth_Text=" << BenchCertFile(folder.toStdString()) << "\r\n";
    }
    if (closing) {
        settings << "NetworkWaitSecs_Value=5\r\n";
    }
    std::ofstream((folder + "/registry.ini").toStdString(), std::ios::binary)
        << "[Software\\Tarvelo-Systems]\r\ndravon5DirIni=" << folder.toStdString() << "\r\n";
}

struct TEngineRun
{
    TGeneratorFigures Figures;
    double SentPerSec = 0;
    double LongestTickMs = 0;
    double MeanTickMs = 0;
    int Ticks = 0;
    int Handshakes = 0;
    int ResumedHandshakes = 0;
    std::vector<double> BurstGapsMs;
};

TEngineRun MeasureEngine(TTimedTicksApplication& application, int clients, int oftenBy, double seconds,
                         bool tls, double closeAtAgeSecs)
{
    QTemporaryDir folder;
    QTemporaryDir sysroot; // no serial ports of the machine
    SSL_CTX* tlsContext = tls ? MakeBenchServerContext(folder.path().toStdString()) : nullptr;
    TCountingServer server(tlsContext, closeAtAgeSecs);
    WriteSettings(folder.path(), clients, oftenBy, server.port, tls, closeAtAgeSecs > 0);
    qputenv("PYLFEX5_REGISTRY", (folder.path() + "/registry.ini").toLocal8Bit());
    qputenv("PYLFEX5_SYSROOT", sysroot.path().toLocal8Bit());

    TFormMain form(false);
    application.MainTimer = form.MainTimer;
    QCoreApplication::processEvents();
    std::printf("Engine: starting %d %sTCP clients, Each Second, Often By %d\n", clients, tls ? "TLS " : "",
                oftenBy);
    const double rampCpuBefore = ThreadCpuSeconds();
    form.StartAllStreams();

    // All sessions start within clients x 5 ms; then every client is given time to settle.
    const Clock::time_point rampStart = Clock::now();
    while (server.Take().Connections < clients && Seconds(Clock::now() - rampStart) < 60) {
        RunFor(0.5);
    }
    TEngineRun run;
    run.Figures.Connected = server.Take().Connections;
    const double rampSecs = Seconds(Clock::now() - rampStart);
    std::printf("Engine: %d clients connected after %.1f s, %.0f per second, %.2f ms CPU each\n",
                run.Figures.Connected, rampSecs, run.Figures.Connected / rampSecs,
                run.Figures.Connected > 0 ? (ThreadCpuSeconds() - rampCpuBefore) * 1000 / run.Figures.Connected
                                          : 0);
    RunFor(kSettleSecs);

    const TChannelInfo& channel = form.Tables.ChannelInfos[1];
    const long long sentBefore = channel.TotLines;
    const TCountingServer::TStats before = server.Take();
    server.ResetGaps();
    application.TickMs.clear();
    const double cpuBefore = ThreadCpuSeconds();
    const Clock::time_point measureStart = Clock::now();
    RunFor(seconds);
    run.Figures.WindowSecs = Seconds(Clock::now() - measureStart);
    run.Figures.CpuSecs = ThreadCpuSeconds() - cpuBefore;
    TCountingServer::TStats after = server.Take();
    run.Figures.Lines = after.Lines - before.Lines;
    run.Figures.Bytes = after.Bytes - before.Bytes;
    run.Handshakes = after.Handshakes - before.Handshakes;
    run.ResumedHandshakes = after.ResumedHandshakes - before.ResumedHandshakes;
    run.SentPerSec = double(channel.TotLines - sentBefore) / run.Figures.WindowSecs;
    run.LongestTickMs = application.LongestTickMs();
    run.Ticks = static_cast<int>(application.TickMs.size());
    double totalTickMs = 0;
    for (const double ms : application.TickMs) {
        totalTickMs += ms;
    }
    run.MeanTickMs = run.Ticks > 0 ? totalTickMs / run.Ticks : 0;
    run.BurstGapsMs = std::move(after.BurstGapsMs);
    run.Figures.PeakMb = StatusMegabytes("self", "VmHWM:");
    run.Figures.AnonymousMb = StatusMegabytes("self", "RssAnon:");

    form.StopAllStreams();
    application.MainTimer = nullptr;
    SSL_CTX_free(tlsContext);
    return run;
}

void PrintEngineDetails(const TEngineRun& run, int oftenBy, bool tls)
{
    std::vector<double> gaps = run.BurstGapsMs;
    std::sort(gaps.begin(), gaps.end());
    const auto percentile = [&gaps](double p) {
        return gaps.empty()
                   ? 0.0
                   : gaps[std::min(gaps.size() - 1, static_cast<std::size_t>(p * double(gaps.size())))];
    };
    double sum = 0;
    for (const double gap : gaps) {
        sum += gap;
    }
    const double expected = double(run.Figures.Connected) * oftenBy;
    std::printf("Engine lines sent:        %.0f per second, %.1f%% of %d x %d per second\n", run.SentPerSec,
                100.0 * run.SentPerSec / expected, run.Figures.Connected, oftenBy);
    std::printf("Engine timer ticks:       %d, longest %.1f ms, mean %.1f ms\n", run.Ticks, run.LongestTickMs,
                run.MeanTickMs);
    std::printf("Engine gaps between bursts: %zu, mean %.1f ms, min %.0f ms, median %.0f ms, 99%% %.0f ms, "
                "max %.0f ms\n",
                gaps.size(), gaps.empty() ? 0 : sum / double(gaps.size()), gaps.empty() ? 0 : gaps.front(),
                percentile(0.5), percentile(0.99), gaps.empty() ? 0 : gaps.back());
    if (tls) {
        std::printf("Engine TLS handshakes:    %d in the window, %d of them resumed\n", run.Handshakes,
                    run.ResumedHandshakes);
    }
}

void PrintSideBySide(const TGeneratorFigures& engine, const std::optional<TGeneratorFigures>& loggen)
{
    const auto ratio = [](double of, double to) { return to > 0 ? of / to : 0; };
    std::printf("\n%-28s %12s %12s %14s\n", "", "engine", "loggen", "loggen/engine");
    const auto row = [&](const char* name, const char* format, double ours, double theirs, bool withRatio) {
        std::printf("%-28s ", name);
        std::printf(format, ours);
        if (loggen) {
            std::printf(" ");
            std::printf(format, theirs);
            if (withRatio) {
                std::printf(" %14.2f", ratio(theirs, ours));
            }
        }
        std::printf("\n");
    };
    const TGeneratorFigures none;
    const TGeneratorFigures& other = loggen ? *loggen : none;
    row("Connections", "%12.0f", engine.Connected, other.Connected, false);
    row("Window (s)", "%12.1f", engine.WindowSecs, other.WindowSecs, false);
    row("Lines per second", "%12.0f", engine.LinesPerSec(), other.LinesPerSec(), true);
    row("Bytes per line", "%12.1f", engine.BytesPerLine(), other.BytesPerLine(), false);
    row("CPU s per million lines", "%12.3f", engine.CpuPerMillionLines(), other.CpuPerMillionLines(), true);
    row("Peak memory (MB)", "%12.1f", engine.PeakMb, other.PeakMb, true);
    row("Private memory at end (MB)", "%12.1f", engine.AnonymousMb, other.AnonymousMb, true);
}

} // namespace

int main(int argc, char** argv)
{
    const int clients = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int oftenBy = argc > 2 ? std::atoi(argv[2]) : 59;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 20;
    const bool tls = argc > 4 && std::string(argv[4]) == "tls";
    const double closeAtAgeSecs = tls && argc > 5 ? std::atof(argv[5]) : 0;

    // Two descriptors per client (the generator's and the server's), and some to spare; loggen inherits it.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    TTimedTicksApplication application(argc, argv);
    // The engine first, so that its peak memory is its own.
    const TEngineRun engine = MeasureEngine(application, clients, oftenBy, seconds, tls, closeAtAgeSecs);
    PrintEngineDetails(engine, oftenBy, tls);
    if (tls) {
        PrintSideBySide(engine.Figures, std::nullopt);
        return 0;
    }

    std::printf("loggen: starting %d TCP connections, %d lines per second each, %d bytes\n", clients, oftenBy,
                kLineBytes);
    std::string failure;
    const std::optional<TGeneratorFigures> loggen =
        MeasureLoggen(clients, oftenBy, kLineBytes, kSettleSecs, seconds, failure);
    if (!loggen) {
        std::printf("loggen not measured: %s\n", failure.c_str());
    }
    PrintSideBySide(engine.Figures, loggen);
    std::printf("CPU is the engine's thread (the counting server runs on another) and the whole loggen "
                "process; peak memory is the resident high-water mark of each process, shared library pages "
                "included; private memory leaves those out.\n");
    return 0;
}
