#pragma once

#include <cstdint>

// What the system says of a TCP connection, read in one call. A connection the system has ended (a reset,
// a time-out) keeps these figures until its last descriptor is closed.
struct TTcpLook
{
    // The figures below were read: the descriptor is a TCP socket.
    bool Tcp = false;
    // The errno of a reset or a time-out that has ended the connection, EPIPE when it can take no byte
    // for another reason, 0 while it takes bytes. A peer that only closed its sending side may still
    // read, so that is 0.
    int Failure = 0;
    // The system has ended the connection.
    bool Closed = false;
    // Bytes the peer acknowledged since the connection began (a connect's SYN counts one).
    std::uint64_t BytesAcked = 0;
    // Bytes the system holds that it has not sent yet.
    std::int64_t NotSent = 0;
};

// The errno of a reset or a time-out that the system has already taken in for a connection, or 0: no
// byte can go on it any more. A peer that only closed its sending side may still read, so that is 0.
// A poll, which costs less than a look.
int ConnectionFailure(int descriptor);

// One look; a descriptor that is no TCP socket gives Tcp false and the failure that poll tells.
TTcpLook LookAtTcp(int descriptor);

// Bytes written to the connection that the peer has not acknowledged; 0 when the system does not say.
std::int64_t TcpUnacknowledged(int descriptor);

// Makes the connection end with a reset when its last descriptor closes, so that nothing it still holds
// goes out after that.
void ResetWhenClosed(int descriptor);
