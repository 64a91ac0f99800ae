#pragma once

#include "platform/exception.h"

#include <QAbstractSocket>
#include <cstdint>
#include <string>

// The pack's socket error codes keep the classic Winsock numbers, so that one code means the same on
// every platform the program has run on.
enum TSocketErrorCode : std::uint16_t
{
    sockErrNone = 0,
    sockErrInterrupted = 10004, // a cancelled name lookup
    sockErrAccess = 10013,
    sockErrTooManyOpenFiles = 10024,
    sockErrInvalidArgument = 10022,
    sockErrMessageSize = 10040,
    sockErrFamilyNotSupported = 10047,
    sockErrAddressInUse = 10048,
    sockErrAddressNotAvailable = 10049,
    sockErrNetworkDown = 10050,
    sockErrNetworkUnreachable = 10051,
    sockErrConnectionAborted = 10053, // a connection closed by this side
    sockErrConnectionReset = 10054,
    sockErrNoBuffers = 10055,
    sockErrNotConnected = 10057,
    sockErrShutdown = 10058, // a connection whose peer ended the TLS session takes no more
    sockErrTimedOut = 10060,
    sockErrConnectionRefused = 10061,
    sockErrHostUnreachable = 10065,
    sockErrHostNotFound = 11001,
    sockErrTryAgain = 11002
};

std::string SocketErrorDesc(int code);
// "description (#code)".
std::string SocketErrorText(int code);
std::uint16_t SocketErrorFromQt(QAbstractSocket::SocketError error);
// The code of a failed system socket call's errno.
std::uint16_t SocketErrorFromErrno(int error);

// A socket operation that failed at once (an address that is none, a bind or listen that failed).
class ESocketException : public Exception
{
public:
    ESocketException(const std::string& message, int errorCode);
    int ErrorCode() const { return errorCode; }

private:
    int errorCode = 0;
};
