/*
 * Construction, teardown, logging and the exception guard of TSslSocket. Owner events raised while
 * Send or Flush runs are held and raised together from the event loop, and any exception from a
 * handler goes through guarded, which may close the socket.
 */
#include "netpack/ssl_socket.h"

#include "netpack/socket_writer.h"
#include "netpack/ssl_layer.h"
#include "platform/exception.h"

#include <QAbstractSocket>

TSslSocket::TSslSocket(QObject* owner)
    : TNetWndControl(owner),
      writer(new TSocketWriter(
          this, [this] { onWriterDrained(); }, [this](int error) { connectionFailed(error); }))
{
}

TSslSocket::~TSslSocket()
{
    // Held events and dropped lines are told first; the TLS layer, which refers to the transport,
    // is freed before the transport.
    dropUnsentOfFreedSocket();
    tls.reset();
    if (transport) {
        // Disconnected first, so that signals the transport emits while it is deleted reach
        // nothing here.
        transport->disconnect(this);
        delete transport;
    }
}

void TSslSocket::dropUnsentOfFreedSocket()
{
    raiseHeldEvents();
    dropUnsent("Socket Freed");
}

bool TSslSocket::IsUdp() const
{
    return Proto == "udp";
}

bool TSslSocket::IsIPv6() const
{
    return transport && transport->localAddress().protocol() == QAbstractSocket::IPv6Protocol;
}

int TSslSocket::failWith(std::uint16_t error)
{
    lastError = error;
    return -1;
}

void TSslSocket::raise(const TSessionEvent& event, std::uint16_t error)
{
    if (event) {
        guarded([&] { event(this, error); });
    }
}

void TSslSocket::raiseOwnerEvent(std::function<void()> event)
{
    if (!writing) {
        guarded(event);
        return;
    }
    heldEvents.push_back(std::move(event));
    // Only the first held event schedules a flush; later ones join the same batch.
    if (heldEvents.size() == 1) {
        QMetaObject::invokeMethod(
            this, [this] { raiseHeldEvents(); }, Qt::QueuedConnection);
    }
}

void TSslSocket::raiseHeldEvents()
{
    // Moved out before raising, so events held while these run start a batch of their own.
    const std::vector<std::function<void()>> events = std::move(heldEvents);
    heldEvents.clear();
    for (const std::function<void()>& event : events) {
        guarded(event);
    }
}

void TSslSocket::guarded(const std::function<void()>& work)
{
    std::exception_ptr caught;
    try {
        work();
        return;
    } catch (...) {
        caught = std::current_exception();
    }
    // It starts true, so without an OnBgException handler, or when the handler throws, the socket
    // closes.
    bool canClose = true;
    try {
        try {
            std::rethrow_exception(caught);
        } catch (const std::exception& error) {
            logSocket(loWsockErr, "Exception in event handler - " + std::string(error.what()));
            if (OnBgException) {
                OnBgException(this, error, canClose);
            }
        } catch (...) {
            const Exception unknown("Unknown exception");
            if (OnBgException) {
                OnBgException(this, unknown, canClose);
            }
        }
    } catch (...) {
        // The exception handler failed as well; the socket is closed below all the same.
    }
    if (canClose) {
        Close();
    }
}

void TSslSocket::logSocket(TLogOption option, const std::string& line)
{
    if (NetLogger) {
        NetLogger->DoLogMsg(this, option, line);
    }
}
