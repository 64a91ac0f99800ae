/*
 * Starts and cancels host lookups with a generation counter, so that only the latest lookup's
 * result reaches DnsResult and OnDnsLookupDone; after a cancel or a newer lookup, older callbacks
 * return without effect.
 */
#include "netpack/dns_lookup.h"
#include "netpack/socket_errors.h"
#include "netpack/ssl_socket.h"

void TSslSocket::DnsLookup(const std::string& host)
{
    // A running lookup cannot be stopped; a result nobody waits for any more is dropped when it arrives.
    const unsigned lookup = ++lookupGeneration;
    lookupRunning = true;
    DnsResult.clear();
    LookupHostAddresses(
        host, this, [this, lookup](const std::vector<std::string>& addresses, std::uint16_t error) {
            if (lookup != lookupGeneration) {
                return;
            }
            lookupRunning = false;
            DnsResult = AddressesForFamily(addresses, SocketFamily);
            // An empty list after filtering by family, with no error from the lookup, is reported
            // as host not found, so the event carries a nonzero error whenever there is nothing to
            // connect to.
            raise(OnDnsLookupDone,
                  DnsResult.empty() && error == 0 ? std::uint16_t{sockErrHostNotFound} : error);
        });
}

void TSslSocket::CancelDnsLookup()
{
    if (!lookupRunning) {
        return;
    }
    lookupRunning = false;
    ++lookupGeneration;
    DnsResult.clear();
    raise(OnDnsLookupDone, sockErrInterrupted);
}
