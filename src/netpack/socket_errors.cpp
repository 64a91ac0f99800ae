/*
 * Translates errors from Qt sockets and from errno into the pack's Winsock-numbered codes, and
 * those codes into English text. SocketErrorText appends the number to the description so both are
 * shown; any code outside the list reads "Unknown Error", and any Qt or errno value outside the
 * lists becomes sockErrInvalidArgument.
 */
#include "netpack/socket_errors.h"

#include "platform/open_file_limit.h"

#include <cerrno>

std::string SocketErrorDesc(int code)
{
    switch (code) {
    case sockErrNone:
        return "No Error";
    case sockErrInterrupted:
        return "Interrupted function call";
    case sockErrAccess:
        return "Permission denied";
    case sockErrTooManyOpenFiles:
        return "Too many open files";
    case sockErrInvalidArgument:
        return "Invalid argument";
    case sockErrMessageSize:
        return "Message too long";
    case sockErrFamilyNotSupported:
        return "Address family not supported by protocol family";
    case sockErrAddressInUse:
        return "Address already in use";
    case sockErrAddressNotAvailable:
        return "Cannot assign requested address";
    case sockErrNetworkDown:
        return "Network is down";
    case sockErrNetworkUnreachable:
        return "Network is unreachable";
    case sockErrConnectionAborted:
        return "Software caused connection abort";
    case sockErrConnectionReset:
        return "Connection reset by peer";
    case sockErrNoBuffers:
        return "No buffer space available";
    case sockErrNotConnected:
        return "Socket is not connected";
    case sockErrShutdown:
        return "Cannot send after socket shutdown";
    case sockErrTimedOut:
        return "Connection timed out";
    case sockErrConnectionRefused:
        return "Connection refused";
    case sockErrHostUnreachable:
        return "No route to host";
    case sockErrHostNotFound:
        return "Host not found";
    case sockErrTryAgain:
        // This wording is the Winsock one for a host that a non-authoritative server did not find.
        return "Non-authoritative host not found";
    default:
        return "Unknown Error";
    }
}

std::string SocketErrorText(int code)
{
    // SocketErrorText(10061) gives "Connection refused (#10061)".
    return SocketErrorDesc(code) + " (#" + std::to_string(code) + ")";
}

std::uint16_t SocketErrorFromQt(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return sockErrConnectionRefused;
    case QAbstractSocket::RemoteHostClosedError:
        // A peer that closed the connection is an orderly end, so it maps to no error.
        return sockErrNone;
    case QAbstractSocket::HostNotFoundError:
        return sockErrHostNotFound;
    case QAbstractSocket::SocketAccessError:
        return sockErrAccess;
    case QAbstractSocket::SocketResourceError:
        // Qt folds the open-file limit in with a lack of memory; the limit is what the user can mend.
        return OpenFileLimitReached() ? sockErrTooManyOpenFiles : sockErrNoBuffers;
    case QAbstractSocket::SocketTimeoutError:
        return sockErrTimedOut;
    case QAbstractSocket::DatagramTooLargeError:
        return sockErrMessageSize;
    case QAbstractSocket::NetworkError:
        // Qt's generic network error is reported as an unreachable network.
        return sockErrNetworkUnreachable;
    case QAbstractSocket::AddressInUseError:
        return sockErrAddressInUse;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return sockErrAddressNotAvailable;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return sockErrFamilyNotSupported;
    case QAbstractSocket::OperationError:
        return sockErrNotConnected;
    // Qt errors without a counterpart, unknown ones included, become an invalid argument, which
    // the description table still covers.
    default:
        return sockErrInvalidArgument;
    }
}

std::uint16_t SocketErrorFromErrno(int error)
{
    switch (error) {
    case EINTR:
        return sockErrInterrupted;
    case EACCES:
    // EPERM is folded in with EACCES, both being refusals reported alike.
    case EPERM:
        return sockErrAccess;
    case EMSGSIZE:
        return sockErrMessageSize;
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
        return sockErrFamilyNotSupported;
    case EADDRINUSE:
        return sockErrAddressInUse;
    case EADDRNOTAVAIL:
        return sockErrAddressNotAvailable;
    case ENETDOWN:
        return sockErrNetworkDown;
    case ENETUNREACH:
        return sockErrNetworkUnreachable;
    // EMFILE (this process's limit) and ENFILE (the system's) both read as too many open files.
    case EMFILE:
    case ENFILE:
        return sockErrTooManyOpenFiles;
    case ENOBUFS:
    // ENOMEM joins ENOBUFS as a lack of buffer space.
    case ENOMEM:
        return sockErrNoBuffers;
    case EHOSTUNREACH:
        return sockErrHostUnreachable;
    case ECONNRESET:
    case EPIPE: // a send after the peer's reset
        return sockErrConnectionReset;
    case ETIMEDOUT: // the keep-alive probes went unanswered
        return sockErrTimedOut;
    // Any errno not listed becomes an invalid argument.
    default:
        return sockErrInvalidArgument;
    }
}

// Keeps the code so that catchers can tell failures apart without parsing the message.
ESocketException::ESocketException(const std::string& message, int code)
    : Exception("ESocketException", message), errorCode(code)
{
}
