#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <openssl/types.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

// How a session's connection ended, as the sink saw it.
enum class TSessionEnd
{
    Open,           // still open when the sink stopped
    ClosedByEngine, // the engine closed it and the sink read to its end
    OrderlyClose,   // the sink closed its side first and read on to the engine's end
    Reset,          // the sink read what had come, then reset it
    Crash           // the sink died without reading what was waiting
};

// One session of a channel as received: every line reads "SOAK <channel> <session> <serial> ...".
struct TSoakSession
{
    std::string Channel;
    long long Session = 0;
    long long FirstSerial = 0;
    long long LastSerial = 0;
    long long Lines = 0;
    long long Gaps = 0;        // serial numbers skipped inside the session
    long long Repeats = 0;     // serial numbers received again or out of order
    long long Garbled = 0;     // lines that are no soak line or belong to another session
    long long LinesUnread = 0; // lines whose end was waiting unread when the sink crashed
    TSessionEnd End = TSessionEnd::Open;
};

struct TSinkCounts
{
    int Connections = 0;
    int OrderlyCloses = 0;
    int Resets = 0;
    int Crashes = 0;
    int SilentConnectionsKilled = 0;  // connections that had sent no line when the sink crashed
    long long BytesDroppedUnread = 0; // waiting in the sink's socket buffers at its crashes
};

// A TCP server on its own thread that takes soak lines and, every few seconds, drops a share of its
// connections: reset and orderly close in turn; every so many rounds it crashes instead, as a killed
// process would: every connection, those still waiting to be accepted included, is reset without being
// read and the port stays closed for a second. What a crash leaves unread is counted line by line (looked
// at, not taken) right before each reset, and a reset follows the last read at once, so that the check
// knows what a drop can have lost. With TLS, a crash decrypts what waits instead of looking at it, and a
// record cut short counts as the line it carries (the engine sends each line in a record of its own).
class TSoakSink
{
public:
    struct TOptions
    {
        double DropEverySecs = 3;
        double DropShare = 0.1;
        int CrashEveryRounds = 0; // 0: never
        unsigned Seed = 1;
        bool Tls = false; // with a certificate made for the run
    };

    explicit TSoakSink(const TOptions& options);
    ~TSoakSink();

    unsigned short Port() const { return port_; }
    int OpenConnections() const { return open_; }
    TSinkCounts Counts() const;
    // Stops the thread; sessions still open are kept as open.
    std::vector<TSoakSession> Finish();

private:
    struct TConnection
    {
        std::string Pending; // a line not ended yet
        int Session = -1;    // index in sessions_ once the first line came
        bool ClosingOrderly = false;
        SSL* Tls = nullptr;
    };

    void Run();
    void Listen();
    void Accept();
    // False when the connection has ended.
    bool Read(int fd, TConnection& connection);
    // As read(2), through TLS when the connection has it.
    long ReadSome(int fd, TConnection& connection, char* buffer, int size);
    // What waits unread on the connection (the bytes waiting given), decrypted or looked at; whether a TLS
    // record was cut short.
    std::string Unread(int fd, int waiting, TConnection& connection, bool& recordCut);
    void TakeLine(TConnection& connection, const std::string& line);
    // Ties the connection to the session its line names; false for a line that is no soak line.
    bool Identify(TConnection& connection, const std::string& line);
    // Counts the lines waiting unread on the connection for its session, tying a connection that has sent
    // no line yet to the session its first waiting line names; gives the bytes waiting.
    long long CountUnread(int fd, TConnection& connection);
    void Close(int fd, TSessionEnd end);
    void DropRound();
    void Crash();

    TOptions options_;
    unsigned short port_ = 0;
    int listener_ = -1;
    int poller_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> open_ = 0;
    mutable std::mutex mutex_;
    std::map<int, TConnection> connections_;
    std::map<std::pair<std::string, long long>, int> sessionIndex_;
    std::vector<TSoakSession> sessions_;
    TSinkCounts counts_;
    std::mt19937 random_;
    std::string certFolder_;
    SSL_CTX* tlsContext_ = nullptr;
    bool nextDropResets_ = true;
    int rounds_ = 0;
};
