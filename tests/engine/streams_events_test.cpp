/*
 * Hands session events straight to the main window's handlers through one hand-made session, whose
 * tag names a channel and client, and checks the client records and log lines they change. The
 * cases cover session numbering and its wrap, suspended logging, the channel a message is logged
 * under, the flush of a partial HTTP response, and tags that point outside the table.
 */
#include "engine/stream_setup.h"
#include "ipstream/ip_strm_log.h"
#include "streams_fixture.h"

namespace {

// Session events handed to the engine directly, as a session of the given channel and client would.
TEST_F(StreamsTest, SessionEventsFindTheirClientByTag)
{
    TNetworkRow row("Lab", "Multi TCP Client", "Text");
    row.RemotePort = "5020";
    row.Clients = "3";
    row.LinesPerSession = "100";
    // The NET1 section sets channel 1's next session number to 7.
    WriteSettings("", {{"Text", "Simple Text", "line \\S of \\?", "False"}}, {row}, {},
                  "[NET1]\r\nNextSessionId=7\r\n");
    Open();
    TChannelInfo& lab = form->Tables.ChannelInfos[1];
    TIpStrmLog session;

    session.Tag = SessionTag(1, 3);
    // A connected state marks client 3 as OK and due to send at once, and numbers and counts the
    // session.
    form->IpLogChangeEvent(&session, 0, logstateOK);
    EXPECT_EQ(lab.Clients[3].CliState, csOK);
    EXPECT_EQ(lab.Clients[3].SendTrg, TriggerImmediate);
    EXPECT_EQ(lab.NextSessionNr, 8);
    EXPECT_EQ(lab.TotSessions, 1);
    EXPECT_EQ(form->Count("Connected Client 3, Session 7, Maximum Lines 100: line 7 of NET1-3"), 1);
    EXPECT_TRUE(lab.Clients[3].LogSuspended) << "only every connection is logged when asked";

    // The largest session number is given once; numbering then starts again at 1, never negative. The
    // count of sessions runs on past it.
    lab.NextSessionNr = 2147483647;
    lab.TotSessions = 2147483647;
    session.Tag = SessionTag(1, 1);
    form->IpLogChangeEvent(&session, 0, logstateOK);
    EXPECT_EQ(form->Count("Connected Client 1, Session 2147483647, Maximum Lines 100: line 2147483647 of"),
              1);
    // Numbering wraps to 1, while TotSessions holds values past 2147483647.
    EXPECT_EQ(lab.NextSessionNr, 1);
    EXPECT_EQ(lab.TotSessions, 2147483648);
    // Client 1 has just connected, so its logging is suspended and this information message is
    // dropped.
    form->IpLogProgEvent(&session, 0, loProtSpecInfo, "Lab-3 suspended message");
    EXPECT_EQ(form->Count("suspended message"), 0);

    session.Tag = SessionTag(1, 2);
    session.LogTitle = "Lab-2";
    form->IpLogProgEvent(&session, 0, loProtSpecErr, "Lab-2 error message");
    ASSERT_EQ(form->Count("Lab-2 error message"), 1);
    // Channel 0, because the message already starts with the session's title.
    EXPECT_EQ(form->Logged.back().channel, 0) << "the message carries the session's title itself";
    form->IpLogProgEvent(&session, 0, loProtSpecErr, "Host #0 untitled error");
    ASSERT_EQ(form->Count("Host #0 untitled error"), 1);
    EXPECT_EQ(form->Logged.back().channel, 1) << "an error without the title takes the channel's prefix";
    // When the state drops to none, a partial response is logged as a response part, trimmed, and
    // then cleared.
    lab.Clients[2].RecvText = " HTTP/1.1 200\r\n";
    form->IpLogChangeEvent(&session, 0, logstateNone);
    EXPECT_EQ(form->Count("HTTP Response Part:  - HTTP/1.1 200"), 1);
    EXPECT_EQ(lab.Clients[2].RecvText, "");

    // Numbers outside the table: state changes go to channel 1 or client 1, messages are dropped.
    const struct
    {
        // A stray tag falls back: channel 9 goes to channel 1 keeping client 2, client 7 of a
        // three-client channel goes to client 1, and 0,0 goes to client 1.
        int tag;
        std::size_t client;
    } strays[] = {{SessionTag(9, 2), 2}, {SessionTag(1, 7), 1}, {SessionTag(0, 0), 1}};
    for (const auto& stray : strays) {
        SCOPED_TRACE(stray.tag);
        lab.Clients[stray.client].CliState = csNone;
        session.Tag = stray.tag;
        form->IpLogChangeEvent(&session, 0, logstateStart);
        EXPECT_EQ(lab.Clients[stray.client].CliState, csStarting);
        form->IpLogProgEvent(&session, 0, loProtSpecInfo, "stray message");
        EXPECT_EQ(form->Count("stray message"), 0);
    }
}

} // namespace
