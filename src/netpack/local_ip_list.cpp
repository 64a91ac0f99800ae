/*
 * Lists the machine's addresses of one family from Qt's interface list, skipping interfaces that
 * are down, as text.
 */
#include "netpack/local_ip_list.h"

#include "platform/code_page.h"

#include <QNetworkInterface>

std::vector<std::string> LocalIPList(TSocketFamily family)
{
    // Any family other than sfIPv6, sfAny included, lists IPv4.
    const QAbstractSocket::NetworkLayerProtocol wanted =
        family == sfIPv6 ? QAbstractSocket::IPv6Protocol : QAbstractSocket::IPv4Protocol;
    std::vector<std::string> network;
    std::vector<std::string> loopback;
    for (const QNetworkInterface& face : QNetworkInterface::allInterfaces()) {
        if (!face.flags().testFlag(QNetworkInterface::IsUp)) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : face.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() != wanted) {
                continue;
            }
            (address.isLoopback() ? loopback : network).push_back(QStringToAnsi(address.toString()));
        }
    }
    // Loopback addresses are collected apart and appended, so they come last.
    network.insert(network.end(), loopback.begin(), loopback.end());
    return network;
}
