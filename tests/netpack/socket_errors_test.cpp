#include "netpack/socket_errors.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

// A send refused for a connection that has failed is told by what ended the connection.
TEST(SocketErrors, AFailedConnectionIsToldByItsEnd)
{
    EXPECT_EQ(SocketErrorText(SocketErrorFromErrno(ECONNRESET)), "Connection reset by peer (#10054)");
    EXPECT_EQ(SocketErrorFromErrno(EPIPE), sockErrConnectionReset);
    EXPECT_EQ(SocketErrorFromErrno(ETIMEDOUT), sockErrTimedOut);
}

} // namespace
