/*
 * Tests how a UDP server session cuts received bytes into lines. A QUdpSocket peer on loopback
 * sends datagrams, and the test compares the lines the recorder got with what each case expects,
 * then flushes the part still held. One session and recorder serve every case: each case stops the
 * session, clears the recorder and closes the peer before start() configures and starts them
 * again. Further tests cover cutting at MaxLineLen and cutting where the received total reaches
 * MaxRecvData, including a limit lowered from the line handler. The last test checks that the
 * server's answer goes to whoever sent the last datagram.
 */
#include "session_recorder.h"
#include "wait_until.h"

#include <gtest/gtest.h>

namespace {

struct CutCase
{
    const char* name;
    TStrmLineEnd lineEnd;
    bool rawData;
    bool stripControls;
    // Sent in order, one datagram each.
    std::vector<std::string> datagrams;
    std::vector<std::string> lines;
    // Text held without a line end after the datagrams, and what a flush must return.
    std::string pending;
    int maxLineLen = 132;
    std::string customLineEnd = "$03";
};

// Received bytes come in as datagrams to a UDP server session, one read each.
class LineCutting : public ::testing::Test
{
protected:
    void start(const CutCase& c)
    {
        session.LogProtocol = logprotUdpServer;
        session.LocalIpAddr = "127.0.0.1";
        session.LocalIpPort = freeUdpPort();
        session.LineEndType = c.lineEnd;
        session.RawData = c.rawData;
        session.StripControls = c.stripControls;
        session.MaxLineLen = c.maxLineLen;
        session.CustomLineEnd = c.customLineEnd;
        ASSERT_TRUE(session.StartStream()) << session.LastErrMsg();
        // Port 0 lets the kernel choose; this port is what the session must report as its peer's.
        ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    }

    void send(const std::string& datagram)
    {
        peer.writeDatagram(datagram.data(), static_cast<qint64>(datagram.size()), QHostAddress::LocalHost,
                           static_cast<quint16>(std::stoi(session.LocalIpPort)));
    }

    // Sends the datagrams and waits until the lines came and the pending part has its length.
    bool receive(const CutCase& c)
    {
        for (const std::string& datagram : c.datagrams) {
            send(datagram);
        }
        return waitUntil([&] {
            // The pending length is also awaited, so a case that yields no line, such as "no end
            // yet", still waits until its datagram has been read.
            return recorder.lines.size() >= c.lines.size() &&
                   session.GetChanInfo(0).LineLen == static_cast<int>(c.pending.size());
        });
    }

    std::string flush()
    {
        std::string line;
        // FlushLine hands back through line the text the channel still holds.
        session.FlushLine(0, line);
        return line;
    }

    TIpStrmLog session;
    SessionRecorder recorder{session};
    QUdpSocket peer;
};

TEST_F(LineCutting, EveryLineEndModeCutsAsSpecified)
{
    // Worked cases: in "custom hex" the end "$0D" is given as hex and the CR in "ab\rcd" ends the
    // line "ab\r", leaving "cd"; in "custom default control" stripping drops the default end byte,
    // so no line ends and "abcd" waits; with "max length 0" each byte is cut alone.
    const std::vector<CutCase> cases = {
        {"LF", lineendLF, false, true, {"ab\ncd\n"}, {"ab", "cd"}, ""},
        {"two LF", lineendLF, false, true, {"ab\n\n"}, {"ab", ""}, ""},
        {"LF kept as blank", lineendLF, false, false, {"ab\n"}, {"ab "}, ""},
        {"CRLF", lineendCRLF, false, true, {"ab\r\n"}, {"ab"}, ""},
        {"CRLF lone CR stays", lineendCRLF, false, true, {"a\rb\r\n"}, {"a\rb"}, ""},
        {"CRLF leading LF", lineendCRLF, false, true, {"\nab\r\n"}, {"ab"}, ""},
        {"CRLF blank", lineendCRLF, false, false, {"ab\r\n"}, {"ab "}, ""},
        {"CRLF raw", lineendCRLF, true, false, {"ab\r\n"}, {"ab\r\n"}, ""},
        {"CR and FF", lineendCR, false, true, {"ab\fcd\r"}, {"ab", "cd"}, ""},
        {"CR ignores LF", lineendCR, false, true, {"ab\ncd\r"}, {"abcd"}, ""},
        {"CR raw", lineendCR, true, false, {"ab\r\ncd\r"}, {"ab\r", "\ncd\r"}, ""},
        {"packet", lineendPacket, false, true, {"abc", "d", "ef\x01"}, {"abc", "d", "ef"}, ""},
        {"no end yet", lineendLF, false, true, {"abc"}, {}, "abc"},
        {"custom hex", lineendCustom, true, false, {"ab\rcd"}, {"ab\r"}, "cd", 132, "$0D"},
        {"custom long hex",
         lineendCustom,
         true,
         false,
         {"ab\x1f"
          "cd"},
         {"ab\x1f"},
         "cd",
         132,
         "$1FF"},
        {"custom char", lineendCustom, false, true, {"ab|cd"}, {"ab|"}, "cd", 132, "|"},
        {"custom default control",
         lineendCustom,
         false,
         true,
         {"ab\x03"
          "cd"},
         {},
         "abcd"},
        {"custom default raw",
         lineendCustom,
         true,
         false,
         {"ab\x03"
          "cd"},
         {"ab\x03"},
         "cd"},
        {"custom lone dollar",
         lineendCustom,
         true,
         false,
         {std::string("ab\0cd", 5)},
         {std::string("ab\0", 3)},
         "cd",
         132,
         "$"},
        {"max length 0", lineendLF, false, true, {"ab\x01"}, {"a", "b", ""}, "", 0},
    };
    for (const CutCase& c : cases) {
        session.StopStream();
        session.AllStopped();
        recorder.clear();
        peer.close();
        start(c);
        ASSERT_TRUE(receive(c)) << c.name;
        EXPECT_EQ(recorder.lineTexts(), c.lines) << c.name;
        EXPECT_EQ(flush(), c.pending) << c.name;
    }
}

TEST_F(LineCutting, LongInputIsCutAtMaxLineLen)
{
    // 300 bytes with no LF and a limit of 132 give two 132-byte lines, 264 bytes, and 300 - 264 =
    // 36 bytes held.
    start({"long", lineendLF, false, true, {}, {}, ""});
    send(std::string(300, 'x'));
    ASSERT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LineLen == 36; }));
    EXPECT_EQ(recorder.lineTexts(), (std::vector<std::string>{std::string(132, 'x'), std::string(132, 'x')}));
    // The received total counts only the 264 bytes delivered as lines.
    EXPECT_EQ(session.GetRecvTotal(0), 264);
    // A flush delivers the rest without counting it.
    EXPECT_EQ(flush(), std::string(36, 'x'));
    EXPECT_EQ(recorder.lines.size(), 3u);
    EXPECT_EQ(session.GetRecvTotal(0), 264);
    // A second flush finds nothing and delivers no line.
    EXPECT_EQ(flush(), "");
    EXPECT_EQ(recorder.lines.size(), 3u);
}

TEST_F(LineCutting, MaxRecvDataCutsWhereTheTotalReachesIt)
{
    start({"total", lineendCR, true, false, {}, {}, ""});
    // With a limit of 10 on 25 bytes, the first line is bytes 0 to 9, and from there each byte is
    // a line of its own: 1 + 15 = 16 lines.
    session.MaxRecvData = 10;
    const std::string bytes = "abcdefghijklmnopqrstuvwxy";
    send(bytes);
    ASSERT_TRUE(waitUntil([&] { return recorder.lines.size() == 16; }));
    std::vector<std::string> expected = {bytes.substr(0, 10)};
    for (std::size_t index = 10; index < bytes.size(); ++index) {
        expected.push_back(bytes.substr(index, 1));
    }
    EXPECT_EQ(recorder.lineTexts(), expected);
    EXPECT_EQ(session.GetRecvTotal(0), 25);

    // The owner may lower the limit from its line handler; the rest of the read then follows the new value.
    recorder.clear();
    // The total is cleared, so the second send again reaches the limit after 10 bytes.
    session.ClearRecvTotal(0);
    EXPECT_EQ(session.GetRecvTotal(0), 0);
    session.onLogRecvEvent = [&](TIpStrmLog*, int, const std::string& line) {
        recorder.lines.emplace_back(0, line);
        // After the first line the limit is 0, so the other 15 bytes stay pending rather than
        // being cut one by one.
        session.MaxRecvData = 0;
    };
    send(bytes);
    ASSERT_TRUE(waitUntil([&] { return session.GetChanInfo(0).LineLen == 15; }));
    EXPECT_EQ(recorder.lineTexts(), std::vector<std::string>{bytes.substr(0, 10)});
}

TEST_F(LineCutting, ServerAnswersTheSenderOfTheLastDatagram)
{
    start({"answer", lineendLF, false, true, {}, {}, ""});
    send("hello\n");
    ASSERT_TRUE(waitUntil([&] { return recorder.lines.size() == 1; }));
    const TStrmChanInfo entry = session.GetChanInfo(0);
    EXPECT_EQ(entry.PeerAddr, "127.0.0.1");
    EXPECT_EQ(entry.PeerPort, std::to_string(peer.localPort()));
    EXPECT_EQ(recorder.lines[0], std::make_pair(0, std::string("hello")));

    // The answer goes to the peer's address and port, taken from the last datagram, and arrives
    // with CR LF appended.
    ASSERT_TRUE(session.SendLine("answer"));
    ASSERT_TRUE(waitUntil([&] { return peer.hasPendingDatagrams(); }));
    QByteArray datagram(64, '\0');
    datagram.resize(static_cast<int>(peer.readDatagram(datagram.data(), datagram.size())));
    EXPECT_EQ(datagram.toStdString(), "answer\r\n");
}

} // namespace
