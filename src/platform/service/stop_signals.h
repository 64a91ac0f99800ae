#pragma once

// The system's stop requests to a service: SIGTERM, and SIGINT and SIGHUP of a terminal. Made before any
// other thread starts, it holds them back from every thread of the process, so that none ends the
// process; they wait until the service thread reads them through Descriptor().
class TStopSignals
{
public:
    TStopSignals();
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // Readable while a stop request waits; -1 when none can be read.
    int Descriptor() const { return fd_; }
    // Takes every waiting request; true when there was one.
    bool Take();

private:
    int fd_ = -1;
};
