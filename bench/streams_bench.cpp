// Speed and size of the engine: one channel of 2000 TCP clients sending "Each Second" with Often By 59
// to a local counting server, measured for a fixed time once every client is connected. Prints the lines
// per second, the longest timer tick, CPU seconds per million lines, how evenly each client's lines leave
// (its bursts should come 1000 ms apart) and the peak memory of the process.
//
//   ./bench/streams_bench [clients] [often-by] [seconds]
#include "engine/form_main.h"
#include "helpers/table_text.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Times every delivery of the main timer's event: one tick of the engine.
class TBenchApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (receiver != MainTimer || event->type() != QEvent::Timer) {
            return QApplication::notify(receiver, event);
        }
        const Clock::time_point start = Clock::now();
        const bool result = QApplication::notify(receiver, event);
        const double ms = Seconds(Clock::now() - start) * 1000;
        LongestTickMs = std::max(LongestTickMs, ms);
        TotalTickMs += ms;
        ++Ticks;
        return result;
    }

    QObject* MainTimer = nullptr;
    double LongestTickMs = 0;
    double TotalTickMs = 0;
    int Ticks = 0;
};

// A server on its own thread that counts the lines of every connection and notes, per connection,
// when each burst of lines begins: a read after at least 300 ms of silence.
class TCountingServer
{
public:
    TCountingServer()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 4096);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        thread = std::thread([this] { Run(); });
    }

    ~TCountingServer()
    {
        stop = true;
        thread.join();
        for (const auto& [fd, connection] : connections) {
            ::close(fd);
        }
        ::close(listener);
    }

    struct TStats
    {
        long long Lines = 0;
        int Connections = 0;
        std::vector<double> BurstGapsMs; // between consecutive bursts of one connection
    };

    TStats Take()
    {
        std::lock_guard lock(mutex);
        TStats stats;
        stats.Lines = lines;
        stats.Connections = static_cast<int>(connections.size());
        stats.BurstGapsMs.swap(gaps);
        return stats;
    }

    void ResetGaps()
    {
        std::lock_guard lock(mutex);
        gaps.clear();
    }

    unsigned short port = 0;

private:
    struct TConnection
    {
        Clock::time_point lastRead{};
        Clock::time_point burstStart{};
    };

    void Run()
    {
        const int poller = epoll_create1(EPOLL_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = listener;
        epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
        std::vector<epoll_event> ready(512);
        std::vector<char> buffer(1 << 16);
        while (!stop) {
            const int count = epoll_wait(poller, ready.data(), static_cast<int>(ready.size()), 100);
            for (int n = 0; n < count; ++n) {
                const int fd = ready[static_cast<std::size_t>(n)].data.fd;
                if (fd == listener) {
                    Accept(poller);
                } else {
                    Read(poller, fd, buffer);
                }
            }
        }
        ::close(poller);
    }

    void Accept(int poller)
    {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
            std::lock_guard lock(mutex);
            connections[fd] = TConnection{};
        }
    }

    void Read(int poller, int fd, std::vector<char>& buffer)
    {
        long long found = 0;
        ssize_t count = 0;
        bool closed = false;
        while ((count = ::read(fd, buffer.data(), buffer.size())) > 0) {
            found += std::count(buffer.begin(), buffer.begin() + count, '\n');
        }
        closed = count == 0 || (count < 0 && errno != EAGAIN);
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mutex);
        lines += found;
        TConnection& connection = connections[fd];
        if (connection.lastRead != Clock::time_point{} &&
            now - connection.lastRead > std::chrono::milliseconds(300)) {
            if (connection.burstStart != Clock::time_point{}) {
                gaps.push_back(Seconds(now - connection.burstStart) * 1000);
            }
            connection.burstStart = now;
        }
        connection.lastRead = now;
        if (closed) {
            epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
            ::close(fd);
            connections.erase(fd);
        }
    }

    int listener = -1;
    std::thread thread;
    std::atomic<bool> stop = false;
    std::mutex mutex;
    std::unordered_map<int, TConnection> connections;
    long long lines = 0;
    std::vector<double> gaps;
};

void WriteSettings(const QString& folder, int clients, int oftenBy, unsigned short port)
{
    const std::string dataTypes = WriteTableText(
        {{"Text Line", "Simple Text",
          "Text test line from Pylfex \\m Id \\? on \\p at \\t session \\S serial \\#6", "False"}});
    const std::string network =
        WriteTableText({{"Bench", "Multi TCP Client", "True", "0.0.0.0", "0", "IPv4", "False", "127.0.0.1",
                         std::to_string(port), std::to_string(clients), "0", "Text Line", "Each Second",
                         std::to_string(oftenBy), "1", "", ""}});
    std::ofstream((folder + "/pylfex5.ini").toStdString(), std::ios::binary)
        << "[FormMain]\r\nNetworkNoPing_Checked=True\r\nNetworkNewSess_Value=200\r\nDataType=" << dataTypes
        << "\r\nNetwork=" << network << "\r\n";
    std::ofstream((folder + "/registry.ini").toStdString(), std::ios::binary)
        << "[Software\\Tarvelo-Systems]\r\ndravon5DirIni=" << folder.toStdString() << "\r\n";
}

// Runs the event loop as the program does; it sleeps while nothing is due.
void RunFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    const int clients = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int oftenBy = argc > 2 ? std::atoi(argv[2]) : 59;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 20;

    // Two descriptors per client (ours and the server's), and some to spare.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    TBenchApplication application(argc, argv);
    QTemporaryDir folder;
    QTemporaryDir sysroot; // no serial ports of the machine
    TCountingServer server;
    WriteSettings(folder.path(), clients, oftenBy, server.port);
    qputenv("PYLFEX5_REGISTRY", (folder.path() + "/registry.ini").toLocal8Bit());
    qputenv("PYLFEX5_SYSROOT", sysroot.path().toLocal8Bit());

    TFormMain form(false);
    application.MainTimer = form.MainTimer;
    QCoreApplication::processEvents();
    std::printf("Starting %d TCP clients, Each Second, Often By %d\n", clients, oftenBy);
    form.StartAllStreams();

    // All sessions start within clients x 5 ms; then every client is given two seconds to settle.
    const Clock::time_point rampStart = Clock::now();
    while (server.Take().Connections < clients && Seconds(Clock::now() - rampStart) < 60) {
        RunFor(0.5);
    }
    const int connected = server.Take().Connections;
    std::printf("Connected: %d clients after %.1f s\n", connected, Seconds(Clock::now() - rampStart));
    RunFor(2.0);

    const TChannelInfo& channel = form.Tables.ChannelInfos[1];
    const long long sentBefore = channel.TotLines;
    const long long receivedBefore = server.Take().Lines;
    server.ResetGaps();
    application.LongestTickMs = 0;
    application.TotalTickMs = 0;
    application.Ticks = 0;
    const double cpuBefore = ThreadCpuSeconds();
    const double processCpuBefore = ProcessCpuSeconds();
    const Clock::time_point measureStart = Clock::now();
    RunFor(seconds);
    const double elapsed = Seconds(Clock::now() - measureStart);
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    const double processCpu = ProcessCpuSeconds() - processCpuBefore;
    const long long sent = channel.TotLines - sentBefore;
    TCountingServer::TStats stats = server.Take();
    const long long received = stats.Lines - receivedBefore;

    std::vector<double>& gaps = stats.BurstGapsMs;
    std::sort(gaps.begin(), gaps.end());
    const auto percentile = [&gaps](double p) {
        return gaps.empty()
                   ? 0.0
                   : gaps[std::min(gaps.size() - 1, static_cast<std::size_t>(p * double(gaps.size())))];
    };
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    const double expected = double(connected) * oftenBy * elapsed;
    std::printf("Measured for %.1f s\n", elapsed);
    std::printf("Lines sent:               %lld (%.0f per second, %.1f%% of %d x %d per second)\n", sent,
                double(sent) / elapsed, 100.0 * double(sent) / expected, connected, oftenBy);
    std::printf("Lines received:           %lld (%.0f per second)\n", received, double(received) / elapsed);
    std::printf("Timer ticks:              %d, longest %.1f ms, mean %.1f ms\n", application.Ticks,
                application.LongestTickMs,
                application.Ticks > 0 ? application.TotalTickMs / application.Ticks : 0);
    std::printf("CPU per million lines:    %.2f s on the engine's thread (%.2f s for the process with the "
                "counting server)\n",
                sent > 0 ? cpu * 1e6 / double(sent) : 0, sent > 0 ? processCpu * 1e6 / double(sent) : 0);
    std::printf("Gaps between bursts:      %zu, min %.0f ms, median %.0f ms, 99%% %.0f ms, max %.0f ms\n",
                gaps.size(), gaps.empty() ? 0 : gaps.front(), percentile(0.5), percentile(0.99),
                gaps.empty() ? 0 : gaps.back());
    std::printf("Peak memory:              %.1f MB\n", double(usage.ru_maxrss) / 1024);

    form.StopAllStreams();
    return 0;
}
