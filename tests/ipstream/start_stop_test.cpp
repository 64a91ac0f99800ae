/*
 * Tests how TIpStrmLog reports starts and stops through the recorder: the checks that refuse a
 * start, then the messages, state changes and return values of UDP server, UDP client, TCP client
 * and TCP server sessions. Messages take the form of a title followed by text, and the title comes
 * from the protocol, from LogTitle, or from an earlier start. StopStream is expected to return
 * true when nothing is left running, and false when it had to begin stopping something. TCP cases
 * need the event loop, driven through waitUntil, before a connection opens or a close completes.
 */
#include "netpack/net_address.h"
#include "session_recorder.h"
#include "wait_until.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// One refused start: the name labels failures, configure is applied to a fresh session, and
// message is the exact text expected.
struct RefusedStart
{
    const char* name;
    std::function<void(TIpStrmLog&)> configure;
    std::string message;
};

TEST(SessionStart, ChecksRefuseTheStartWithTheirMessage)
{
    // Every case starts from a default session, which is a UDP client. Port "0", letters and empty
    // are expected to fail as no port, while " 514" and "514x" get past the port check and fail on
    // the host instead. A title set before a check fails, as in "Chan-2", replaces the protocol
    // name, but the UDP server case expects "None" despite its title. Host errors carry "Host #n"
    // and no title.
    const std::vector<RefusedStart> cases = {
        {"port zero", [](TIpStrmLog& s) { s.RemoteIpPort = "0"; }, "UDP/Client No Remote Port Specified"},
        {"port letters", [](TIpStrmLog& s) { s.RemoteIpPort = "abc"; },
         "UDP/Client No Remote Port Specified"},
        {"port empty", [](TIpStrmLog& s) { s.RemoteIpPort = ""; }, "UDP/Client No Remote Port Specified"},
        {"blank then port", [](TIpStrmLog& s) { s.RemoteIpPort = " 514"; },
         "UDP/Client No Remote Host Specified"},
        {"port then letters", [](TIpStrmLog& s) { s.RemoteIpPort = "514x"; },
         "UDP/Client No Remote Host Specified"},
        {"tcp client title",
         [](TIpStrmLog& s) {
             s.LogProtocol = logprotTcpClient;
             s.LogTitle = "Chan-2";
         },
         "Chan-2 No Remote Host Specified"},
        {"udp server port",
         [](TIpStrmLog& s) {
             s.LogProtocol = logprotUdpServer;
             s.LogTitle = "Ignored Until Checked";
         },
         "None No Local Port Specified"},
        {"tcp server without hosts", [](TIpStrmLog& s) { s.LogProtocol = logprotTcpServer; },
         "None No Server Hosts Specified"},
        {"tcp server bad host",
         [](TIpStrmLog& s) {
             s.LogProtocol = logprotTcpServer;
             // SrvHosts() is written through here and read back by the session, so it gives access
             // to the session's own host list.
             s.SrvHosts().emplace_back();
             s.SrvHosts()[0].BindIpAddr = "MyHost";
             s.SrvHosts()[0].BindNonPort = 514;
         },
         "Host #0 Invalid Bind IP Address: MyHost"},
        {"listen fails",
         [](TIpStrmLog& s) {
             s.LogProtocol = logprotUdpServer;
             // 300 is out of range for an IPv4 octet, so the check passes but the listen is
             // refused, and the message quotes the address.
             s.LocalIpAddr = "192.0.2.300";
             s.LocalIpPort = "5000";
         },
         "UDP/Server Error Starting - Invalid local address: \"192.0.2.300\""},
        {"unknown protocol", [](TIpStrmLog& s) { s.LogProtocol = static_cast<TStrmLogProtocol>(7); },
         "None Unknown Protocol"},
    };
    for (const RefusedStart& c : cases) {
        // A fresh session per case, because a later start reuses the title of the start before it,
        // as the UDP server test shows.
        TIpStrmLog session;
        SessionRecorder recorder(session);
        c.configure(session);
        EXPECT_FALSE(session.StartStream()) << c.name;
        ASSERT_EQ(recorder.messages.size(), 1u) << c.name;
        EXPECT_EQ(recorder.messages[0].text, c.message) << c.name;
        EXPECT_EQ(recorder.messages[0].option, loProtSpecErr) << c.name;
        EXPECT_EQ(recorder.messages[0].socnr, 0) << c.name;
        EXPECT_EQ(session.LastErrMsg(), c.message) << c.name;
        // A refused start raises no state change, only the one error message.
        EXPECT_TRUE(recorder.states.empty()) << c.name;
        // A refused start leaves nothing to stop.
        EXPECT_TRUE(session.StopStream()) << c.name;
        EXPECT_TRUE(session.AllStopped()) << c.name;
    }
}

class UdpServerSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session.LogProtocol = logprotUdpServer;
        session.LocalIpAddr = "127.0.0.1";
        session.LocalIpPort = freeUdpPort();
    }

    TIpStrmLog session;
    // Declared after session, so it is destroyed first and clears the callbacks while the session
    // still exists.
    SessionRecorder recorder{session};
};

TEST_F(UdpServerSession, StartsOnceStopsOnceAndKeepsItsTitle)
{
    ASSERT_TRUE(session.StartStream()) << session.LastErrMsg();
    EXPECT_EQ(recorder.messageTexts(),
              std::vector<std::string>{"UDP/Server Started on Address 127.0.0.1:" + session.LocalIpPort});
    EXPECT_EQ(recorder.stateValues(), std::vector<TStrmLogState>{logstateOK});
    EXPECT_TRUE(session.ReadyToSend());
    EXPECT_FALSE(session.AllStopped());

    recorder.clear();
    // A second start while running is refused with "Already Busy" under the UDP server title.
    EXPECT_FALSE(session.StartStream());
    EXPECT_EQ(recorder.messageTexts(), std::vector<std::string>{"UDP/Server Log Client Already Busy"});

    recorder.clear();
    // The first stop returns false while it reports Stopped and a Stopping state; the second finds
    // nothing left and returns true, with channel 0's socket gone.
    EXPECT_FALSE(session.StopStream());
    EXPECT_EQ(recorder.messageTexts(), std::vector<std::string>{"UDP/Server Stopped"});
    EXPECT_EQ(recorder.stateValues(), std::vector<TStrmLogState>{logstateStopping});
    EXPECT_TRUE(session.StopStream());
    EXPECT_TRUE(session.AllStopped());
    EXPECT_EQ(session.GetChanInfo(0).Socket, nullptr);

    // A check failing on a later start carries the title of the start before.
    recorder.clear();
    // The UDP server title from the earlier start stays, unlike the fresh-session case that
    // reports "None".
    session.LocalIpPort = "0";
    EXPECT_FALSE(session.StartStream());
    EXPECT_EQ(recorder.messageTexts(), std::vector<std::string>{"UDP/Server No Local Port Specified"});
}

TEST_F(UdpServerSession, StartResetsTheEntriesAndRaisesTheSendBufferLimit)
{
    // The numbers traced from MaxLineLen 100000: a send buffer limit of 2 × 100000 + 10 = 200010,
    // and a line buffer of 100000 + 8 = 100008 on channel 0.
    session.MaxLineLen = 100000;
    ASSERT_TRUE(session.StartStream());
    EXPECT_EQ(session.MaxSendBuffer, 200010);
    EXPECT_EQ(session.GetChanInfo(0).LineBuf.size(), 100008u);
    EXPECT_EQ(session.GetChanInfo(0).RetryTimer->Interval(), 10000);
    EXPECT_EQ(session.GetChanInfo(0).SocFamily, sfIPv4);
}

// Stopping a session that never started returns true each time and reports nothing.
TEST(SessionStart, StopOfANewSessionSaysNothing)
{
    TIpStrmLog session;
    SessionRecorder recorder(session);
    EXPECT_TRUE(session.StopStream());
    EXPECT_TRUE(session.StopStream());
    EXPECT_TRUE(session.AllStopped());
    EXPECT_TRUE(recorder.messages.empty());
}

// A UDP client given a numeric address is expected to go Start then OK inside StartStream itself,
// with no event loop; the bound peer only supplies a port.
TEST(SessionStart, UdpClientToAnAddressIsOpenWhenStartReturns)
{
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    TIpStrmLog session;
    SessionRecorder recorder(session);
    session.SetRemoteHost("127.0.0.1");
    session.RemoteIpPort = std::to_string(peer.localPort());
    EXPECT_TRUE(session.StartStream());
    EXPECT_EQ(recorder.stateValues(), (std::vector<TStrmLogState>{logstateStart, logstateOK}));
    EXPECT_TRUE(recorder.hasMessage("UDP/Client Connected OK to 127.0.0.1:" + session.RemoteIpPort));
    EXPECT_TRUE(session.ReadyToSend());
    EXPECT_EQ(session.SocFamily, sfIPv4);

    // Stop returns false because it had something to stop, yet the UDP client is fully stopped at
    // once.
    EXPECT_FALSE(session.StopStream());
    EXPECT_TRUE(recorder.hasMessage("UDP/Client Stopped"));
    EXPECT_TRUE(session.AllStopped());
    EXPECT_FALSE(session.ReadyToSend());
}

// An IPv6 literal sets SocFamily to sfIPv6, while a host name leaves the family as set.
TEST(SessionStart, AnAddressGivesItsFamilyAndANameKeepsTheFamilySet)
{
    if (!IPv6Present()) {
        GTEST_SKIP() << "no IPv6 on this machine";
    }
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHostIPv6, 0));
    TIpStrmLog session;
    session.SetRemoteHost("::1");
    session.RemoteIpPort = std::to_string(peer.localPort());
    ASSERT_TRUE(session.StartStream());
    EXPECT_EQ(session.SocFamily, sfIPv6);
    EXPECT_TRUE(session.ReadyToSend());
    session.StopStream();

    TIpStrmLog named;
    SessionRecorder recorder(named);
    named.SetRemoteHost("localhost");
    named.SocFamily = sfAnyIPv4;
    // A name lookup does not finish inside StartStream: the start returns true with channel 0
    // still in logstateStart.
    ASSERT_TRUE(named.StartStream());
    EXPECT_EQ(named.SocFamily, sfAnyIPv4);
    EXPECT_TRUE(recorder.hasMessage("UDP/Client Looking up Host Name localhost"));
    EXPECT_EQ(named.GetChanInfo(0).LogState, logstateStart);
}

// Stopping while the lookup runs reports it as a failed lookup with the cancel error, and leaves
// the retry timer off so no reconnect follows.
TEST(SessionStart, StopDuringANameLookupReportsTheCancelAndNoRetry)
{
    TIpStrmLog session;
    SessionRecorder recorder(session);
    session.SetRemoteHost("localhost");
    ASSERT_TRUE(session.StartStream());
    session.StopStream();
    EXPECT_TRUE(recorder.hasMessage("UDP/Client DNS Lookup Failed - Interrupted function call (#10004)"));
    EXPECT_FALSE(session.GetChanInfo(0).RetryTimer->Enabled());
    EXPECT_TRUE(session.AllStopped());
}

TEST(SessionStart, TcpClientStopCompletesWithTheClose)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    TIpStrmLog session;
    SessionRecorder recorder(session);
    session.LogProtocol = logprotTcpClient;
    session.SetRemoteHost("127.0.0.1");
    session.RemoteIpPort = std::to_string(server.serverPort());
    // A TCP client only begins connecting in StartStream; Connected OK and ReadyToSend come later
    // from the event loop.
    ASSERT_TRUE(session.StartStream());
    EXPECT_TRUE(recorder.hasMessage("TCP/Client Opening Connection to 127.0.0.1:" + session.RemoteIpPort));
    ASSERT_TRUE(waitUntil([&] { return session.ReadyToSend(); }));
    EXPECT_TRUE(recorder.hasMessage("TCP/Client Connected OK"));
    EXPECT_EQ(session.GetChanInfo(0).LocalAddr, "127.0.0.1");
    EXPECT_NE(session.GetChanInfo(0).LocalPort, "0");

    // The stop completes only when the close does, so Stopped is never reported; Disconnected
    // follows, and the states end Stopping then None.
    EXPECT_FALSE(session.StopStream());
    EXPECT_FALSE(session.AllStopped());
    EXPECT_FALSE(recorder.hasMessage("TCP/Client Stopped"));
    ASSERT_TRUE(waitUntil([&] { return session.AllStopped(); }));
    EXPECT_EQ(session.GetChanInfo(0).Socket, nullptr);
    EXPECT_TRUE(recorder.hasMessage("TCP/Client Disconnected"));
    EXPECT_EQ(recorder.stateValues(),
              (std::vector<TStrmLogState>{logstateStart, logstateOK, logstateStopping, logstateNone}));
}

class TcpServerSession : public ::testing::Test
{
protected:
    // The port string is parsed with std::stoi into the non-TLS bind port; a non-numeric port
    // would throw here.
    void addHost(const std::string& address, const std::string& port)
    {
        TNetHost host;
        host.BindIpAddr = address;
        host.BindNonPort = std::stoi(port);
        host.HostTag = "TCPServer";
        host.Descr = "TCPServer";
        session.SrvHosts().push_back(host);
    }

    TIpStrmLog session;
    SessionRecorder recorder{session};
};

// Each host reports its own Started message, then one Listening message lists all of them joined
// by CRLF.
TEST_F(TcpServerSession, ReportsEveryHostThenTheListenStates)
{
    const std::string first = freeTcpPort();
    const std::string second = freeTcpPort();
    session.LogProtocol = logprotTcpServer;
    session.SetMaxSockets(5);
    addHost("127.0.0.1", first);
    addHost("127.0.0.1", second);
    ASSERT_TRUE(session.StartStream()) << session.LastErrMsg();
    const std::vector<std::string> expected = {
        "TCP/Server Started on Address 127.0.0.1:" + first,
        "TCP/Server Started on Address 127.0.0.1:" + second,
        "TCP/Server Listening on 127.0.0.1:" + first + "\r\nListening on 127.0.0.1:" + second,
    };
    EXPECT_EQ(recorder.messageTexts(), expected);
    EXPECT_FALSE(session.AllStopped());

    recorder.clear();
    session.StopStream();
    EXPECT_EQ(recorder.messageTexts(), std::vector<std::string>{"TCP/Server Stopped"});
    EXPECT_TRUE(session.AllStopped());
}

// The second host's port is already in use, so start fails.
TEST_F(TcpServerSession, AFailedListenIsReportedWithoutTitleAndLeavesNothingOpen)
{
    QTcpServer occupier;
    ASSERT_TRUE(occupier.listen(QHostAddress::LocalHost, 0));
    const std::string taken = std::to_string(occupier.serverPort());
    session.LogProtocol = logprotTcpServer;
    addHost("127.0.0.1", freeTcpPort());
    addHost("127.0.0.1", taken);
    EXPECT_FALSE(session.StartStream());
    // Only the failure is reported: "Host #1" and no title, with no Started message for host 0.
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text,
              "Host #1 Failed to Listen on 127.0.0.1:" + taken + " - Address already in use (#10048)");
    // Host 0 had listened, yet the server socket is expected to be closed afterwards, leaving
    // nothing open.
    EXPECT_EQ(session.SrvSocket()->State(), sockClosed);
    EXPECT_TRUE(session.AllStopped());
}

} // namespace
