#include "session_recorder.h"
#include "wait_until.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionConnection, ARefusedConnectRetriesOrGivesUpByRetryAttempts)
{
    struct Case
    {
        int retryAttempts;
        std::string message;
        TStrmLogState finalState;
        bool retryTimerRunning;
    };
    const std::vector<Case> cases = {
        {0, "TCP/Client Failed Connection - Connection refused (#10061) - Retrying in 10 secs", logstateStart,
         true},
        {-1, "TCP/Client Failed Connection - Connection refused (#10061)", logstateNone, false},
        {1, "TCP/Client Failed Connection After Total Retries 1", logstateNone, false},
    };
    for (const Case& c : cases) {
        const std::string closedPort = freeTcpPort();
        TIpStrmLog session;
        SessionRecorder recorder(session);
        session.LogProtocol = logprotTcpClient;
        session.SetRemoteHost("127.0.0.1");
        session.RemoteIpPort = closedPort;
        session.RetryAttempts = c.retryAttempts;
        ASSERT_TRUE(session.StartStream());
        ASSERT_TRUE(waitUntil([&] { return recorder.hasMessage(c.message); })) << c.retryAttempts;
        // The pack reports the failed connect as a close as well; that moves nothing.
        EXPECT_EQ(session.LastErrMsg(), "TCP/Client Disconnection Failed - Connection refused (#10061)");
        EXPECT_EQ(session.GetChanInfo(0).LogState, c.finalState) << c.retryAttempts;
        EXPECT_EQ(session.GetChanInfo(0).RetryTimer->Enabled(), c.retryTimerRunning) << c.retryAttempts;
        EXPECT_EQ(session.ReadyToSend(), false);
    }
}

} // namespace
