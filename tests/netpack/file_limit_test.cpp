#include "file_limit.h"
#include "netpack/ping_thread.h"
#include "netpack/socket_errors.h"
#include "wait_until.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <optional>

namespace {

// At the open-file limit no socket can be had, and the user is told which limit to raise rather than of a
// lack of memory. While the limit holds, the tests run no code whose checks need a descriptor themselves
// (the sanitizer's type checks open a pipe).

TEST(OpenFileLimitErrors, AConnectRefusedForTheLimitIsTooManyOpenFiles)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket socket;
    std::uint16_t code = 0;
    QObject::connect(&socket, &QAbstractSocket::errorOccurred,
                     [&code](QAbstractSocket::SocketError error) { code = SocketErrorFromQt(error); });
    const quint16 port = server.serverPort();
    ASSERT_EQ(socket.state(), QAbstractSocket::UnconnectedState); // the sanitizer has checked the type now
    {
        const ScopedFileLimit full(ScopedFileLimit::NextFileRefused());
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    EXPECT_EQ(SocketErrorText(code), "Too many open files (#10024)");
    EXPECT_EQ(SocketErrorText(SocketErrorFromQt(QAbstractSocket::SocketResourceError)),
              "No buffer space available (#10055)")
        << "below the limit a lack of resources is what it was";
}

TEST(OpenFileLimitErrors, APingAtTheLimitFailsWithoutAWorker)
{
    QObject receiver;
    std::optional<std::uint16_t> code;
    auto* ping = new TPingThread(&receiver);
    ping->Request.Host = "127.0.0.1";
    ping->OnTerminate = [&code](TPingThread* sender) { code = sender->Result().ErrCode; };
    // Set through the pointer, so the sanitizer has checked the type before the limit holds.
    {
        const ScopedFileLimit full(ScopedFileLimit::NextFileRefused());
        ping->Start();
    }
    ASSERT_TRUE(waitUntil([&] { return code.has_value(); }));
    EXPECT_EQ(*code, sockErrTooManyOpenFiles);
}

} // namespace
