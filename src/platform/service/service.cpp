/*
 * Runs a service's handlers on a thread of its own. BeginServiceThread starts RunServiceThread,
 * which runs ServiceExecute. ProcessRequests first delivers the pending start, then waits on the
 * eventfd that EndServiceThread writes and on the stop signals' descriptor, and either ends the
 * loop.
 */
#include "platform/service/service.h"

#include "platform/service/stop_signals.h"

#include <cstdint>
#include <iostream>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

TService::TService(QObject* parent) : QObject(parent)
{
    // One write to this counter makes it readable, which wakes the poll in ProcessRequests.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TService::~TService()
{
    EndServiceThread();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void TService::BeginServiceThread(TStopSignals& stopSignals, std::function<bool()> systemGoingDown)
{
    stopSignals_ = &stopSignals;
    systemGoingDown_ = std::move(systemGoingDown);
    startPending_ = true;
    thread_ = std::thread(&TService::RunServiceThread, this);
}

void TService::EndServiceThread()
{
    if (!thread_.joinable()) {
        return;
    }
    // Set before the write, so that the woken thread terminates and does not emit serviceEnded.
    endRequested_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
}

void TService::RunServiceThread()
{
    try {
        ServiceExecute();
    } catch (const std::exception& error) {
        std::cerr << ServiceName << ": " << error.what() << std::endl;
        // A handler that threw still terminates the service, and serviceEnded reports it.
        terminated_ = true;
    }
    if (!endRequested_) {
        emit serviceEnded();
    }
}

void TService::ServiceExecute()
{
    while (!Terminated()) {
        ProcessRequests(true);
    }
}

void TService::ProcessRequests(bool waitForRequest)
{
    // The start is the first request; the call returns without polling.
    if (startPending_) {
        startPending_ = false;
        ServiceStart();
        return;
    }
    pollfd waits[2] = {{wakeFd_, POLLIN, 0}, {stopSignals_->Descriptor(), POLLIN, 0}};
    // Without waitForRequest the poll only looks; a failed poll or a result of 0 handles nothing.
    if (::poll(waits, 2, waitForRequest ? -1 : 0) <= 0) {
        return; // interrupted, or nothing waits
    }
    if (endRequested_) {
        terminated_ = true;
        return;
    }
    if (stopSignals_->Take()) {
        if (systemGoingDown_()) {
            ServiceShutdown();
        } else {
            ServiceStop();
        }
        terminated_ = true;
    }
}
