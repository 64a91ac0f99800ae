/*
 * Runs c-ares lookups on a Qt event loop. Through sock_state_cb, c-ares says which sockets need
 * watching, and watch keeps a read and a write QSocketNotifier for each such socket. Each notifier
 * activation, and the single-shot timeout timer, calls process, which lets c-ares make progress
 * and re-arms the timer for its next deadline. Each lookup carries a heap TPendingLookup through
 * c-ares to lookupDone, which deletes it and posts the result as a queued call on the receiver.
 */
#include "netpack/dns_resolver.h"

#include "netpack/socket_errors.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <ares.h>
#include <memory>
#include <mutex>

namespace {

// Server trouble and timeouts are worth another try; a cancelled lookup or a destroyed channel is
// reported as interrupted.
std::uint16_t lookupError(int status)
{
    switch (status) {
    case ARES_SUCCESS:
        return sockErrNone;
    case ARES_ETIMEOUT:
    case ARES_ECONNREFUSED:
    case ARES_ESERVFAIL:
    case ARES_EREFUSED:
        return sockErrTryAgain;
    case ARES_ECANCELLED:
    case ARES_EDESTRUCTION:
        return sockErrInterrupted;
    default:
        return sockErrHostNotFound;
    }
}

std::vector<std::string> addressTexts(const ares_addrinfo* result)
{
    std::vector<std::string> addresses;
    for (const ares_addrinfo_node* node = result ? result->nodes : nullptr; node; node = node->ai_next) {
        AddAddressText(addresses, node->ai_addr);
    }
    return addresses;
}

// One lookup on its way: whom to tell, and how.
struct TPendingLookup
{
    QPointer<QObject> receiver;
    TDnsLookupDone done;
};

void lookupDone(void* data, int status, int /*timeouts*/, ares_addrinfo* result)
{
    // Taking ownership of the allocation made in Lookup frees it on every path, the early return
    // included.
    std::unique_ptr<TPendingLookup> pending(static_cast<TPendingLookup*>(data));
    std::vector<std::string> addresses = addressTexts(result);
    ares_freeaddrinfo(result);
    // EDESTRUCTION comes from ares_destroy in the destructor, so nothing is posted while the
    // resolver goes; the QPointer is null once the receiver is deleted.
    if (status == ARES_EDESTRUCTION || !pending->receiver) {
        return;
    }
    std::uint16_t error = lookupError(status);
    // A success without any usable address is still reported as host not found.
    if (error == sockErrNone && addresses.empty()) {
        error = sockErrHostNotFound;
    }
    // Handed over from the event loop, also when the answer came at once (an address, the hosts file).
    QMetaObject::invokeMethod(
        pending->receiver.data(),
        [done = std::move(pending->done), addresses = std::move(addresses), error] { done(addresses, error); },
        Qt::QueuedConnection);
}

} // namespace

TDnsResolver::TDnsResolver(const TSettings& settings, QObject* owner) : QObject(owner)
{
    static std::once_flag libraryReady;
    // The library is set up once per process, before the first channel is made.
    std::call_once(libraryReady, [] { ares_library_init(ARES_LIB_INIT_ALL); });

    ares_options options{};
    int mask = ARES_OPT_SOCK_STATE_CB;
    options.sock_state_cb = &TDnsResolver::socketStateChanged;
    options.sock_state_cb_data = this;
    if (settings.TimeoutMsecs > 0) {
        options.timeout = settings.TimeoutMsecs;
        mask |= ARES_OPT_TIMEOUTMS;
    }
    if (settings.Tries > 0) {
        options.tries = settings.Tries;
        mask |= ARES_OPT_TRIES;
    }
    // It leaves only the name servers, with no search domains, as TSettings::DnsOnly describes.
    char dnsOnly[] = "b";
    if (settings.DnsOnly) {
        options.lookups = dnsOnly;
        options.ndomains = 0;
        options.domains = nullptr;
        mask |= ARES_OPT_LOOKUPS | ARES_OPT_DOMAINS;
    }
    const int status = ares_init_options(&channel, &options, mask);
    if (status != ARES_SUCCESS) {
        throw ESocketException(std::string("Name resolver not available - ") + ares_strerror(status),
                               sockErrTryAgain);
    }
    if (!settings.Servers.empty()) {
        ares_set_servers_ports_csv(channel, settings.Servers.c_str());
    }
    timeouts.setSingleShot(true);
    timeouts.setTimerType(Qt::PreciseTimer);
    // The timer passes no socket, so c-ares only handles the lookups whose time is up.
    connect(&timeouts, &QTimer::timeout, this, [this] { process(ARES_SOCKET_BAD, ARES_SOCKET_BAD); });
}

TDnsResolver::~TDnsResolver()
{
    // Every lookup still running ends here, at once, without telling anyone.
    ares_destroy(channel);
    for (auto& [socket, notifiers] : watches) {
        delete notifiers.read;
        delete notifiers.write;
    }
}

TDnsResolver& TDnsResolver::Application()
{
    // The QPointer notices when the application deletes the resolver, and a new one is then made
    // on the next call.
    static QPointer<TDnsResolver> resolver;
    if (!resolver) {
        resolver = new TDnsResolver(TSettings{}, QCoreApplication::instance());
    }
    return *resolver;
}

void TDnsResolver::Lookup(const std::string& host, QObject* receiver, TDnsLookupDone done)
{
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // c-ares holds the new TPendingLookup until lookupDone runs; scheduleTimeouts afterwards makes
    // the timer cover the new query.
    ares_getaddrinfo(channel, host.c_str(), nullptr, &hints, &lookupDone,
                     new TPendingLookup{receiver, std::move(done)});
    scheduleTimeouts();
}

void TDnsResolver::socketStateChanged(void* data, int socket, int readable, int writable)
{
    static_cast<TDnsResolver*>(data)->watch(socket, readable != 0, writable != 0);
}

void TDnsResolver::watch(int socket, bool readable, bool writable)
{
    // operator[] makes the entry for a socket seen for the first time.
    TWatch& notifiers = watches[socket];
    const auto follow = [this, socket](QSocketNotifier*& notifier, QSocketNotifier::Type type, bool wanted) {
        if (wanted && !notifier) {
            notifier = new QSocketNotifier(socket, type, this);
            connect(notifier, &QSocketNotifier::activated, this, [this, socket, type] {
                // Each notifier passes its socket on its own side and ARES_SOCKET_BAD on the
                // other.
                process(type == QSocketNotifier::Read ? socket : ARES_SOCKET_BAD,
                        type == QSocketNotifier::Write ? socket : ARES_SOCKET_BAD);
            });
        } else if (!wanted && notifier) {
            // The notifier may be the one whose signal runs now.
            notifier->setEnabled(false);
            notifier->deleteLater();
            notifier = nullptr;
        }
    };
    follow(notifiers.read, QSocketNotifier::Read, readable);
    follow(notifiers.write, QSocketNotifier::Write, writable);
    // The entry goes once neither direction is watched, so the map holds only the sockets c-ares
    // still uses.
    if (!notifiers.read && !notifiers.write) {
        watches.erase(socket);
    }
}

void TDnsResolver::process(int readSocket, int writeSocket)
{
    ares_process_fd(channel, readSocket, writeSocket);
    scheduleTimeouts();
}

void TDnsResolver::scheduleTimeouts()
{
    timeval wait{};
    // With no query pending there is no deadline and the timer stops; the null maximum lets c-ares
    // give its own wait.
    if (!ares_timeout(channel, nullptr, &wait)) {
        timeouts.stop();
        return;
    }
    // A millisecond late rather than early, so that the due lookups have really timed out.
    timeouts.start(static_cast<int>(wait.tv_sec * 1000 + wait.tv_usec / 1000) + 1);
}
