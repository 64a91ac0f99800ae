#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

class TStopSignals;

// A service of the framework. Its handlers run on a service thread of its own: ServiceExecute for the
// thread's whole life, and, from its request processing, ServiceStart for the start request the thread
// begins with, then ServiceStop, or ServiceShutdown when the system itself is going down, for the
// system's stop request. A stop or shutdown terminates the service.
class TService : public QObject
{
    Q_OBJECT

public:
    explicit TService(QObject* parent = nullptr);
    ~TService() override;

    std::string ServiceName;
    std::string DisplayName;
    std::string Description;

    // Starts the service thread; stop requests are read from stopSignals, and systemGoingDown tells a
    // shutdown from a stop.
    void BeginServiceThread(TStopSignals& stopSignals, std::function<bool()> systemGoingDown);
    // Ends the service thread, when it still runs, without a stop request, and waits for its end.
    void EndServiceThread();
    bool Terminated() const { return terminated_; }
    // The exit code that reports the service's failure to the system, as a service sets it; 0 when none.
    // The program ends with it when it is not 0, so that systemd records the failure.
    int ErrCode() const { return errCode_; }
    void SetErrCode(int code) { errCode_ = code; }

signals:
    // Emitted on the service thread as it ends after a stop or shutdown, or after a handler failed.
    void serviceEnded();

protected:
    // True once the program ends the service thread by itself.
    bool EndRequested() const { return endRequested_; }
    // Handles the waiting control requests; with waitForRequest it first waits until one comes.
    void ProcessRequests(bool waitForRequest);

    // Processes the control requests, waiting for each, until the service is terminated.
    virtual void ServiceExecute();
    virtual void ServiceStart() {}
    virtual void ServiceStop() {}
    virtual void ServiceShutdown() {}

private:
    void RunServiceThread();

    TStopSignals* stopSignals_ = nullptr;
    std::function<bool()> systemGoingDown_;
    std::thread thread_;
    int wakeFd_ = -1; // written to end the thread
    bool startPending_ = false;
    std::atomic<bool> endRequested_ = false;
    std::atomic<bool> terminated_ = false;
    std::atomic<int> errCode_ = 0;
};
