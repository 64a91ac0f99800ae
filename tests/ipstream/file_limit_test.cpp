#include "file_limit.h"
#include "session_recorder.h"
#include "wait_until.h"

#include <gtest/gtest.h>

namespace {

std::string Joined(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts) {
        joined += text + "\n";
    }
    return joined;
}

// At the open-file limit neither a connection nor a ping can get a socket, and the user is told which
// limit to raise rather than of a lack of memory.
TEST(SessionFileLimit, ASocketRefusedForTheOpenFileLimitSaysSo)
{
    struct Case
    {
        bool checkPing;
        std::string failure;
    };
    const Case cases[] = {
        {false, "TCP/Client Failed Connection - Too many open files (#10024)"},
        {true, "TCP/Client Failed Ping to 127.0.0.1 - Too many open files (#10024)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        const std::string port = freeTcpPort();
        TIpStrmLog session;
        SessionRecorder recorder(session);
        session.LogProtocol = logprotTcpClient;
        session.SetRemoteHost("127.0.0.1");
        session.RemoteIpPort = port;
        session.RetryAttempts = -1;
        session.CheckPing = c.checkPing;
        bool reported = false;
        {
            const ScopedFileLimit full(ScopedFileLimit::NextFileRefused());
            ASSERT_TRUE(full.Ok());
            ASSERT_TRUE(session.StartStream());
            reported = waitUntil([&] { return recorder.hasMessage(c.failure); });
        }
        EXPECT_TRUE(reported) << Joined(recorder.messageTexts());
        EXPECT_EQ(session.GetChanInfo(0).LogState, logstateNone);
    }
}

} // namespace
