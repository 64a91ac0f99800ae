/*
 * Runs the HTTP data types end to end against local THttpResponder peers, timed by the fixture's
 * trigger clock. The cases cover a GET list kept on one connection or sent one connection per URL,
 * POST and PUT requests, an unanswered request, and a header that never ends. HttpStreamsTest aims
 * a TCP client row at a responder, reads a channel's result from the progress list, and checks
 * that a finished list starts again on a new connection five seconds later.
 */
#include "engine/http_response.h"
#include "ipstream/ip_strm_log.h"
#include "platform/text_trim.h"
#include "streams_fixture.h"
#include "streams_peers.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTreeView>

namespace {

// The headers each request is expected to carry: the user agent comes from the HttpUserAgent_Text
// setting and Host from the row's remote address.
const std::string Headers = "Accept: image/gif, image/jpeg, */*\r\nConnection: Keep-Alive\r\nUser-Agent: "
                            "TestAgent\r\nHost: 127.0.0.1\r\n";

std::string GetRequest(const std::string& url)
{
    return "GET " + url + " HTTP/1.1\r\n" + Headers + "\r\n";
}

class HttpStreamsTest : public StreamsTest
{
protected:
    TNetworkRow HttpRow(const std::string& name, const std::string& dataType, const THttpResponder& responder)
    {
        TNetworkRow row(name, "TCP Client", dataType);
        row.RemotePort = responder.Port();
        return row;
    }

    std::string Result(int row) const
    {
        // Column 4 holds the status of the row's last response, such as 200 OK.
        return form->ListProgress->model()->index(row, 4).data().toString().toStdString();
    }

    // Once the list is done, it starts again on a new connection 5 seconds later; the requests are then
    // all that is expected.
    void ExpectTheListAgainFiveSecondsLater(const THttpResponder& responder,
                                            const std::vector<std::pair<std::size_t, std::string>>& requests)
    {
        // Counts the connections before the wait; 4999 ms and three ticks must add none, and the
        // final millisecond must bring the new request.
        const std::size_t connections = responder.Connections().size();
        Advance(4999);
        RunTicks(3);
        EXPECT_EQ(responder.Connections().size(), connections);
        Advance(1);
        // Requests are pairs of connection index and request text, so the expected list also shows
        // which connection carried each request.
        ASSERT_TRUE(waitUntil([&] { return responder.Requests.size() == requests.size(); }));
        EXPECT_EQ(responder.Requests, requests);
    }
};

TEST_F(HttpStreamsTest, GetKeepsItsSessionForEveryUrlThenRestarts)
{
    THttpResponder responder("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    WriteSettings("HttpUserAgent_Text=TestAgent\r\n", {{"Pages", "HTTP GET URL", "/a|/b|/c", "False"}},
                  {HttpRow("Web", "Pages", responder)});
    Open();
    form->doStart->click();
    TMultiCli& client = form->Tables.ChannelInfos[1].Clients[1];

    // The first URL goes one second after start, and the logged response text keeps its CR LFs.
    Advance(1000);
    ASSERT_TRUE(WaitLogged("HTTP Response Completed:  - HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"));
    EXPECT_EQ(client.HttpDiscTrg, TriggerDisabled) << "open for the next URL";
    EXPECT_EQ(Result(0), "200 OK");
    // Each further URL waits for the next second.
    Advance(1000);
    ASSERT_TRUE(WaitLogged("HTTP Response Completed:", 2));
    Advance(1000);
    ASSERT_TRUE(WaitLogged("Logging now Suspended for Future HTTP Requests"));
    // After the last URL, logging is suspended and the responder sees the session's connection
    // closed.
    ASSERT_TRUE(waitUntil([&] { return responder.Connections().front().Closed; }));
    EXPECT_EQ(form->Count("HTTP Response Completed:"), 3);

    // Connection 0 carried /a, /b and /c; the restart's first request, /a, is on connection 1.
    ExpectTheListAgainFiveSecondsLater(responder, {{0, GetRequest("/a")},
                                                   {0, GetRequest("/b")},
                                                   {0, GetRequest("/c")},
                                                   {1, GetRequest("/a")}});
    EXPECT_EQ(form->Count("HTTP Response Completed:"), 3) << "logging is suspended after the first session";
}

// A server that closes after each answer, as an HTTP/1.0 one does: the close ends that request in the
// ordinary way, the next URL goes on a new connection at its send time, and after the last URL the list
// starts again 5 seconds later, as with a server that keeps the connection.
TEST_F(HttpStreamsTest, GetAsksForEveryUrlOfAServerThatClosesAfterEachAnswer)
{
    // The second argument gives a responder that closes after each answer.
    THttpResponder responder("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", true);
    // LogFileConn_Checked keeps the second connection's disconnect in the log as well.
    WriteSettings("HttpUserAgent_Text=TestAgent\r\nLogFileConn_Checked=True\r\n",
                  {{"Pages", "HTTP GET URL", "/a|/b", "False"}}, {HttpRow("Web", "Pages", responder)});
    Open();
    form->doStart->click();

    Advance(1000);
    ASSERT_TRUE(WaitLogged("Web Disconnected by Server"));
    // At 1999 ms after the first send, no second connection is opened.
    Advance(999);
    RunTicks(3);
    EXPECT_EQ(responder.Connections().size(), 1u) << "the next connection waits for the send time";
    Advance(1);
    ASSERT_TRUE(WaitLogged("Web Disconnected by Server", 2));
    ASSERT_TRUE(WaitLogged("HTTP Response Completed:", 2));
    const TMultiCli& client = form->Tables.ChannelInfos[1].Clients[1];
    // RestartTrg is set once the last URL has been answered.
    ASSERT_TRUE(waitUntil([&] { return client.RestartTrg != TriggerDisabled; })) << "the list is done";

    ExpectTheListAgainFiveSecondsLater(responder,
                                       {{0, GetRequest("/a")}, {1, GetRequest("/b")}, {2, GetRequest("/a")}});
    EXPECT_EQ(form->Count("HTTP Response Completed:"), 2);
    EXPECT_EQ(form->Count("Unexpected Disconnect"), 0);
}

TEST_F(HttpStreamsTest, PostAndPutRequestsAndAnUnansweredRequestTimesOut)
{
    THttpResponder answering("HTTP/1.1 201 Created\r\nServer: test\r\n\r\n");
    // With an empty answer, this responder is expected never to reply.
    THttpResponder silent("");
    WriteSettings(
        "HttpUserAgent_Text=TestAgent\r\n",
        {{"Post", "HTTP POST URL", "/p?hello", "False"}, {"Put", "HTTP PUT URL", "/u?world", "False"}},
        {HttpRow("Poster", "Post", answering), HttpRow("Putter", "Put", silent)});
    Open();
    form->doStart->click();

    // By 1050 ms both channels have sent their first request.
    Advance(1050);
    ASSERT_TRUE(waitUntil([&] { return answering.Requests.size() == 1 && silent.Requests.size() == 1; }));
    // POST moves the text after the question mark into a body with a Content-Length; PUT keeps it
    // in the URL and sends no body.
    EXPECT_EQ(answering.Requests[0].second,
              "POST /p HTTP/1.1\r\n" + Headers + "Content-Length: 5\r\n\r\nhello");
    EXPECT_EQ(silent.Requests[0].second, "PUT /u?world HTTP/1.1\r\n" + Headers + "\r\n");

    // Without a length the response is complete with its header block; one URL closes the session.
    ASSERT_TRUE(waitUntil([&] { return answering.Connections().front().Closed; }));
    EXPECT_EQ(Result(0), "201 Created");

    // The unanswered request's connection is closed ten seconds after the advance that sent it,
    // and not a millisecond sooner.
    Advance(9999);
    RunTicks(3);
    EXPECT_FALSE(silent.Connections().front().Closed);
    EXPECT_EQ(Result(1), "");
    Advance(1);
    ASSERT_TRUE(waitUntil([&] { return silent.Connections().front().Closed; }));
    // Meanwhile the answering channel has begun its next session.
    EXPECT_GE(answering.Connections().size(), 2u) << "restarted 5 seconds after its response";

    // The silent channel starts again five seconds after its timeout and sends its request anew.
    Advance(5000);
    ASSERT_TRUE(waitUntil([&] { return silent.Requests.size() == 2; }));
    EXPECT_EQ(silent.Connections().size(), 2u);
}

TEST_F(HttpStreamsTest, AHeaderThatNeverEndsIsKeptToItsBoundAndEndedByTheDisconnect)
{
    std::string header = "HTTP/1.1 200 OK\r\n";
    // Filler lines of 10 + 88 + 2 = 100 bytes are added until the header reaches at least 8 MiB,
    // with no blank line to end it.
    while (header.size() < 8 * 1024 * 1024) {
        header += "X-Filler: " + std::string(88, 'z') + "\r\n";
    }
    THttpResponder responder(header);
    WriteSettings("", {{"Page", "HTTP GET URL", "/a", "False"}}, {HttpRow("Web", "Page", responder)});
    Open();
    form->doStart->click();
    TMultiCli& client = form->Tables.ChannelInfos[1].Clients[1];
    // The longest gap between timer ticks while the header is being taken.
    qint64 longestTickGapMs = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QObject tickWatch; // ends the connection with the test
    QObject::connect(form->MainTimer, &QTimer::timeout, &tickWatch,
                     [&] { longestTickGapMs = std::max(longestTickGapMs, sinceTick.restart()); });

    Advance(1000);
    // All bytes are expected to be read within 30 seconds, although only the first HttpHeaderMax
    // of them are kept.
    ASSERT_TRUE(waitUntil(
        [&] { return client.IpLog->GetRecvTotal(0) == static_cast<std::int64_t>(header.size()); }, 30000))
        << client.IpLog->GetRecvTotal(0) << " of " << header.size() << " bytes taken";
    EXPECT_EQ(client.RecvText.size(), HttpHeaderMax);
    EXPECT_TRUE(client.RecvText == header.substr(0, HttpHeaderMax)) << "the start of the header is kept";
    // No length is known, because the header never ended.
    EXPECT_EQ(client.HttpRespLen, 0);
    EXPECT_LT(longestTickGapMs, 1000) << "every channel keeps its time";

    // Ten seconds on, the request's timeout ends the connection, and the kept start is logged as a
    // response part, trimmed of blanks and controls.
    Advance(10000);
    ASSERT_TRUE(WaitLogged("HTTP Response Part:  - "));
    EXPECT_EQ(form->Count("HTTP Response Part:  - " + TrimBlanksAndControls(header.substr(0, HttpHeaderMax))),
              1);
}

} // namespace
