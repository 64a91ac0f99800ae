#pragma once

#include <atomic>
#include <chrono>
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
    Reset,          // the sink reset it, what was waiting unread counted
    Crash           // the sink died, what was waiting unread counted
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
    long long LinesUnread = 0; // whole lines waiting unread in the sink's system when it reset or crashed
    int Stalls = 0;            // times the sink stopped reading it
    TSessionEnd End = TSessionEnd::Open;
};

struct TSinkCounts
{
    int Connections = 0;
    int OrderlyCloses = 0;
    int Resets = 0;
    int Crashes = 0;
    int Stalls = 0;
    int StallsReset = 0; // of the stalls, those that ended in a reset rather than in reading again
    int SilentConnectionsKilled = 0;  // connections that had sent no line when the sink crashed
    long long BytesDroppedUnread = 0; // waiting in the sink's socket buffers at its crashes
};

// A TCP server on its own thread that takes soak lines, with faults at rounds a few seconds apart (each
// gap drawn anew, so that no retry timer of the sender keeps step with them): a round drops a share of
// the connections, reset and orderly close in turn, and stalls another share, which stops reading for a
// while and is then reset or read again, in turn; every so many rounds it crashes instead, as a killed
// process would: every connection, those still waiting to be accepted included, is reset and the port
// stays closed for about a second. Its receive buffers are small, so that a stall soon backs lines up in
// the sender's system. At every reset, what waits unread in the sink's system is counted in whole lines
// (looked at, not taken: nothing more is acknowledged before the reset); with TLS the waiting records are
// decrypted from a copy. A line whose end had not come is not counted: the sender's system holds its end.
class TSoakSink
{
public:
    struct TOptions
    {
        double DropEverySecs = 3;
        double DropShare = 0.1;
        int CrashEveryRounds = 0; // 0: never
        double StallShare = 0.05;
        double StallMinSecs = 2;
        double StallMaxSecs = 20;
        unsigned Seed = 1;
        bool Tls = false; // with a certificate made for the run
    };

    explicit TSoakSink(const TOptions& options);
    ~TSoakSink();

    unsigned short Port() const { return port_; }
    int OpenConnections() const { return open_; }
    TSinkCounts Counts() const;
    // Brings the faults that are due. Called often from the sender's thread, so that a fault never falls
    // in the middle of a send: at a reset nothing of the sender's is on its way but what its system sends
    // on by itself.
    void InjectDueFaults();
    // Every stalled connection reads again, and no fault follows.
    void EndFaults();
    // Stops the thread; sessions still open are kept as open.
    std::vector<TSoakSession> Finish();

private:
    struct TConnection
    {
        std::string Pending; // a line not ended yet
        int Session = -1;    // index in sessions_ once the first line came
        bool ClosingOrderly = false;
        SSL* Tls = nullptr;
        std::chrono::steady_clock::time_point StalledUntil{}; // the epoch when reading
        bool ResetAfterStall = false;
    };

    void Run();
    void Listen();
    void Accept();
    // False when the connection has ended.
    bool Read(int fd, TConnection& connection);
    // As read(2), through TLS when the connection has it.
    long ReadSome(int fd, TConnection& connection, char* buffer, int size);
    // What waits unread on the connection, decrypted or looked at, after what was read of a line.
    std::string Unread(int fd, int waiting, TConnection& connection);
    void TakeLine(TConnection& connection, const std::string& line);
    // Ties the connection to the session its line names; false for a line that is no soak line.
    bool Identify(TConnection& connection, const std::string& line);
    // Counts the lines waiting unread on the connection for its session, tying a connection that has sent
    // no line yet to the session its first waiting line names; gives the bytes waiting.
    long long CountUnread(int fd, TConnection& connection);
    void Close(int fd, TSessionEnd end);
    // Resets the connection without reading on, counting what waits.
    void ResetUnread(int fd, TSessionEnd end);
    // The connections that told who they are and are neither closing nor stalled, in random order.
    std::vector<int> ShuffledCandidates();
    void DropRound();
    void StallRound();
    void EndStalls(bool all);
    void Crash();
    // The seconds given, give or take 40 %.
    std::chrono::steady_clock::duration Jittered(double seconds);

    TOptions options_;
    unsigned short port_ = 0;
    int listener_ = -1;
    int poller_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> open_ = 0;
    std::mutex turn_; // between the sink's reading thread and the faults
    mutable std::mutex mutex_;
    std::map<int, TConnection> connections_;
    std::map<std::pair<std::string, long long>, int> sessionIndex_;
    std::vector<TSoakSession> sessions_;
    TSinkCounts counts_;
    std::mt19937 random_;
    std::string certFolder_;
    SSL_CTX* tlsContext_ = nullptr;
    bool nextDropResets_ = true;
    bool nextStallResets_ = true;
    bool faultsEnded_ = false;
    int rounds_ = 0;
    std::chrono::steady_clock::time_point nextRound_;
    std::chrono::steady_clock::time_point listenAgain_;
};
