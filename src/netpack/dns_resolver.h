#pragma once

#include "netpack/dns_lookup.h"

#include <QObject>
#include <QTimer>
#include <map>
#include <string>
#include <vector>

class QSocketNotifier;
struct ares_channeldata;

// Name lookups on the owner's event loop: every lookup runs at once, beside all others, and waits for
// nothing but its own answer; no thread is involved. Results are handed over from the event loop, never
// from inside Lookup. Lookups still running when the resolver goes are dropped at once.
class TDnsResolver : public QObject
{
    Q_OBJECT

public:
    // The system's resolver settings, unless a test gives its own.
    struct TSettings
    {
        std::string Servers; // "address:port", comma separated; empty: the system's name servers
        int TimeoutMsecs = 0; // 0: the system's
        int Tries = 0;        // 0: the system's
        bool DnsOnly = false; // the name servers alone: no hosts file, no search domains
    };

    explicit TDnsResolver(const TSettings& settings, QObject* owner = nullptr);
    ~TDnsResolver() override;

    // The addresses (IPv4 and IPv6 text, each once) and 0 or a socket error code go to done, unless the
    // receiver is gone by then.
    void Lookup(const std::string& host, QObject* receiver, TDnsLookupDone done);
    // The resolver of the running application, made at first use and gone with the application.
    static TDnsResolver& Application();

private:
    struct TWatch
    {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static void socketStateChanged(void* data, int socket, int readable, int writable);
    void watch(int socket, bool readable, bool writable);
    void process(int readSocket, int writeSocket);
    void scheduleTimeouts();

    ares_channeldata* channel = nullptr;
    std::map<int, TWatch> watches;
    QTimer timeouts;
};
