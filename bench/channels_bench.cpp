// The engine with many channels of one TCP client each, as the fault soak has them but with no drops:
// every channel sends 10 lines of about 100 bytes a second to a local counting server while the main
// window is shown (on the offscreen platform when no other is asked for). Once every client is connected
// and has settled, it measures the timer ticks (median, 90 % and longest), the lines sent against the
// schedule, CPU seconds per million lines and private memory.
//
//   ./bench/channels_bench [channels] [seconds]
#include "counting_server.h"
#include "engine/form_main.h"
#include "generator_figures.h"
#include "helpers/table_text.h"
#include "timed_ticks.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using bench::Clock;
using bench::RunFor;
using bench::Seconds;

constexpr int kLinesPerSecond = 10;
constexpr double kSettleSecs = 2.0;
constexpr double kConnectLimitSecs = 120;

void WriteSettings(const QString& folder, int channels, unsigned short port)
{
    const std::string dataTypes =
        WriteTableText({{"Bench Line", "Simple Text",
                         "Line of channel \\? session \\S serial \\#6 " + std::string(64, 'x'), "False"}});
    std::vector<std::vector<std::string>> rows;
    for (int channel = 1; channel <= channels; ++channel) {
        rows.push_back({"bench" + std::to_string(channel), "TCP Client", "True", "0.0.0.0", "0", "IPv4",
                        "False", "127.0.0.1", std::to_string(port), "1", "0", "Bench Line", "Each Second",
                        std::to_string(kLinesPerSecond), "1", "", std::to_string(channel)});
    }
    std::ofstream((folder + "/pylfex5.ini").toStdString(), std::ios::binary)
        << "[FormMain]\r\nNetworkNoPing_Checked=True\r\nNetworkNewSess_Value=200\r\nDataType=" << dataTypes
        << "\r\nNetwork=" << WriteTableText(rows) << "\r\n";
    std::ofstream((folder + "/registry.ini").toStdString(), std::ios::binary)
        << "[Software\\Tarvelo-Systems]\r\ndravon5DirIni=" << folder.toStdString() << "\r\n";
}

long long LinesSent(const TFormMain& form)
{
    long long lines = 0;
    for (std::int32_t i = 1; i <= form.Tables.TotChannels; ++i) {
        lines += form.Tables.ChannelInfos[static_cast<std::size_t>(i)].TotLines;
    }
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    const int channels = argc > 1 ? std::atoi(argv[1]) : 2000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20;
    if (channels < 1 || channels > 5000 || seconds <= 0) {
        std::fprintf(stderr, "usage: channels_bench [channels 1..5000] [seconds]\n");
        return 2;
    }
    // Two descriptors per channel (the generator's and the server's), and some to spare.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    bench::TTimedTicksApplication application(argc, argv);
    QTemporaryDir folder;
    QTemporaryDir sysroot; // no serial ports of the machine
    bench::TCountingServer server;
    WriteSettings(folder.path(), channels, server.port);
    qputenv("PYLFEX5_REGISTRY", (folder.path() + "/registry.ini").toLocal8Bit());
    qputenv("PYLFEX5_SYSROOT", sysroot.path().toLocal8Bit());

    TFormMain form(false);
    application.MainTimer = form.MainTimer;
    QCoreApplication::processEvents(); // the start-up message shows the window
    std::printf("Channels: %d single-client TCP channels, %d lines a second each, window %s\n", channels,
                kLinesPerSecond, form.isVisible() ? "shown" : "hidden");
    form.StartAllStreams();
    const Clock::time_point rampStart = Clock::now();
    while (server.Take().Connections < channels && Seconds(Clock::now() - rampStart) < kConnectLimitSecs) {
        RunFor(0.5);
    }
    const int connected = server.Take().Connections;
    std::printf("Connected: %d after %.1f s\n", connected, Seconds(Clock::now() - rampStart));
    RunFor(kSettleSecs);

    const long long sentBefore = LinesSent(form);
    const long long receivedBefore = server.Take().Lines;
    application.TickMs.clear();
    const double cpuBefore = bench::ThreadCpuSeconds();
    const Clock::time_point measureStart = Clock::now();
    RunFor(seconds);
    const double windowSecs = Seconds(Clock::now() - measureStart);
    const double cpuSecs = bench::ThreadCpuSeconds() - cpuBefore;
    const long long sent = LinesSent(form) - sentBefore;
    const long long received = server.Take().Lines - receivedBefore;
    const double privateMb = StatusMegabytes("self", "RssAnon:");
    form.StopAllStreams();

    const double schedule = double(connected) * kLinesPerSecond * windowSecs;
    std::printf("Window:                  %.1f s\n", windowSecs);
    std::printf("Timer ticks:             %zu, median %.1f ms, 90%% %.1f ms, longest %.1f ms\n",
                application.TickMs.size(), application.TickPercentileMs(0.5),
                application.TickPercentileMs(0.9), application.LongestTickMs());
    std::printf("Lines sent:              %lld, %.1f%% of the schedule (%d x %d a second), %.0f a second\n",
                sent, schedule > 0 ? 100.0 * double(sent) / schedule : 0.0, connected, kLinesPerSecond,
                double(sent) / windowSecs);
    std::printf("Lines received:          %lld\n", received);
    std::printf("CPU s per million lines: %.3f (the engine's thread; %.2f s in all)\n",
                sent > 0 ? cpuSecs * 1e6 / double(sent) : 0.0, cpuSecs);
    std::printf("Private memory (MB):     %.1f\n", privateMb);
    return 0;
}
