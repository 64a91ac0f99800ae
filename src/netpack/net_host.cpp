/*
 * Validates a list of server host bindings and describes one binding as text. ValidateNetHosts
 * checks each enabled host in order for a bind address, a port, port ranges and repeated address
 * and port pairs, reporting at most one error per host.
 */
#include "netpack/net_host.h"

#include "helpers/general.h"
#include "netpack/net_address.h"

#include <set>
#include <utility>

namespace {

std::string endpoint(const std::string& address, int port)
{
    return HostPortText(address, std::to_string(port));
}

// The first of the host's ports that no socket can listen on, or 0.
int invalidPort(const TNetHost& host)
{
    // Port 0 passes as "none", so a bad port is returned as itself: 70000 or -1 comes back
    // unchanged, never as 0.
    for (const int port : {host.BindNonPort, host.BindSslPort}) {
        if (port < 0 || port > 65535) {
            return port;
        }
    }
    return 0;
}

} // namespace

std::string TNetHost::BindInfo() const
{
    std::string info;
    if (BindNonPort > 0) {
        info = "Address " + endpoint(BindIpAddr, BindNonPort);
    }
    if (BindSslPort > 0) {
        info += (info.empty() ? "" : ", ") + std::string("SSL Address ") + endpoint(BindIpAddr, BindSslPort);
    }
    return info;
}

std::string ValidateNetHosts(TNetHosts& hosts, bool stopAtFirst)
{
    std::string errors;
    std::set<std::pair<std::string, int>> bindings;
    for (std::size_t index = 0; index < hosts.size(); ++index) {
        TNetHost& host = hosts[index];
        if (!host.HostEnabled) {
            continue;
        }
        const std::string name = "Host #" + std::to_string(index) + " ";
        std::string error;
        if (!IsIpAddress(host.BindIpAddr)) {
            error = name + "Invalid Bind IP Address: " + host.BindIpAddr;
        } else if (host.BindNonPort <= 0 && host.BindSslPort <= 0) {
            error = name + "No Listen Port Specified";
        } else if (const int port = invalidPort(host); port != 0) {
            error = name + "Invalid Listen Port: " + std::to_string(port);
        } else {
            for (int port : {host.BindNonPort, host.BindSslPort}) {
                // Equal plain and TLS ports on one host also count as a duplicate, since the
                // second insert fails.
                if (port > 0 && !bindings.insert({host.BindIpAddr, port}).second) {
                    error = name + "Duplicate Binding " + endpoint(host.BindIpAddr, port);
                }
            }
        }
        if (error.empty()) {
            continue;
        }
        errors += (errors.empty() ? "" : "\r\n") + error;
        if (stopAtFirst) {
            break;
        }
    }
    return errors;
}
