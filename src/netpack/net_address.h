#pragma once

#include "netpack/socket_types.h"

#include <QHostAddress>
#include <netinet/in.h>
#include <string>

// Whether the text is a literal IPv4 (dotted) or IPv6 address ("0.0.0.0" and "::" included); the family
// found is stored when asked for. An IPv6 address may carry a "%" and a scope.
bool IsIpAddress(const std::string& text, TSocketFamily* family = nullptr);
bool IsIPv4Address(const std::string& text);
bool IsIPv6Address(const std::string& text);

// Whether the system can open IPv6 sockets; asked once.
bool IPv6Present();

// Socket addresses as the system keeps them: family, port and address in network byte order.
// Both give false, leaving the record untouched, when the text is no address of that family.
bool FillSockAddr4(sockaddr_in& record, const std::string& address, std::uint16_t port);
bool FillSockAddr6(sockaddr_in6& record, const std::string& address, std::uint16_t port);

QHostAddress SockAddrHost(const sockaddr_in& record);
QHostAddress SockAddrHost(const sockaddr_in6& record);
void StoreSockAddr(sockaddr_in& record, const QHostAddress& host, std::uint16_t port);
void StoreSockAddr(sockaddr_in6& record, const QHostAddress& host, std::uint16_t port);

// The address as text: dotted IPv4, or IPv6 with "%" and the scope number when the scope is not 0.
std::string SockAddrText(const sockaddr_in& record);
std::string SockAddrText(const sockaddr_in6& record);
