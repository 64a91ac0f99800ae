/*
 * Tests TComPort against a pseudo-terminal pair. The port opens one end with the engine's
 * settings, and the test watches from the far end: the terminal mode, data passing unchanged,
 * XON/XOFF and modem-line flow control, receive-buffer levels, emptying of the send queue, and
 * failures on open, hang-up and close. Received data is announced through OnTriggerAvail and taken
 * with ReadChar, and waitUntil pumps the Qt event loop so the port's notifiers run. The sysroot
 * environment variable is cleared around each test, so only the tests that set it open devices
 * under a temporary root.
 */
#include "comport/com_port.h"
#include "comport/com_port_error.h"
#include "pty_pair.h"
#include "wait_until.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The queue size the engine uses; OutBufFree must return to it once everything is sent.
constexpr int EngineOutSize = 65000;

// The settings the engine gives every serial channel.
void ConfigureLikeTheEngine(TComPort& port, const std::string& name, int baud)
{
    port.SetDeviceName(name);
    port.SetInSize(2000);
    port.SetOutSize(EngineOutSize);
    // A resume level above the full level is kept as the engine has it; tests that probe the
    // levels set their own afterwards.
    port.SetBufferFull(1000);
    port.SetBufferResume(5000);
    port.SetHWFlowOptions(hwfUseDTR | hwfUseRTS);
    port.SetSWFlowOptions(TSwFlowOptions::swfBoth);
    port.SetBaud(baud);
}

// Letters a to z repeating, so a lost, doubled or reordered byte shows in a comparison: size 28
// gives the alphabet and then "ab".
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + i % 26);
    }
    return bytes;
}

std::string OpenFailureMessage(TComPort& port)
{
    // When no exception comes, the result "(opened)" makes each substring check fail with a
    // readable message.
    try {
        port.SetOpen(true);
    } catch (const EComPort& error) {
        return error.Message();
    }
    return "(opened)";
}

class ComPortTest : public ::testing::Test
{
protected:
    // Clearing the variable both before and after keeps one test's fake root from reaching
    // another.
    void SetUp() override { qunsetenv("PYLFEX5_SYSROOT"); }
    void TearDown() override { qunsetenv("PYLFEX5_SYSROOT"); }

    void OpenOnPty(int baud = 9600)
    {
        ConfigureLikeTheEngine(port, pty.PortName(), baud);
        port.SetOpen(true);
        // ASSERT_TRUE in a helper returns only from the helper, so callers go on after a failed
        // open.
        ASSERT_TRUE(port.Open());
    }

    // Reads exactly the announced count, as the engine does, and checks that no more was waiting.
    void CollectReceived(std::string& received)
    {
        // Reading exactly the announced count and then expecting ReadChar to throw proves the
        // count covered everything waiting.
        QObject::connect(&port, &TComPort::OnTriggerAvail, [&received](TComPort* sender, quint16 count) {
            for (int i = 0; i < count; ++i) {
                received += sender->ReadChar();
            }
            EXPECT_THROW(sender->ReadChar(), EComPort);
        });
    }

    PtyPair pty;
    TComPort port;
};

TEST_F(ComPortTest, OpensInRawModeWithSpeedAndFlowControl)
{
    struct Case
    {
        int baud;
        THwFlowOptions hw;
        TSwFlowOptions sw;
    };
    const Case cases[] = {
        {9600, hwfUseDTR | hwfUseRTS, TSwFlowOptions::swfBoth},
        {56000, 0, TSwFlowOptions::swfNone},          // no standard rate constant
        {256000, hwfUseRTS, TSwFlowOptions::swfNone}, // no standard rate constant
        {115200, hwfUseDTR, TSwFlowOptions::swfBoth},
    };
    for (const Case& c : cases) {
        TComPort tested;
        tested.SetDeviceName(pty.PortName());
        tested.SetBaud(c.baud);
        tested.SetHWFlowOptions(c.hw);
        tested.SetSWFlowOptions(c.sw);
        tested.SetOpen(true);
        const TTerminalView view = ViewTerminal(pty.FarEndFd());
        SCOPED_TRACE(c.baud);
        EXPECT_FALSE(view.Echo);
        EXPECT_FALSE(view.Canonical);
        EXPECT_FALSE(view.Signals);
        EXPECT_FALSE(view.OutputProcessing);
        EXPECT_FALSE(view.InputTranslation);
        EXPECT_TRUE(view.EightDataBits);
        EXPECT_FALSE(view.Parity);
        EXPECT_FALSE(view.TwoStopBits);
        EXPECT_EQ(view.Speed, static_cast<unsigned>(c.baud));
        // This holds even when hwfUseRTS is chosen, because the port drives RTS itself and never
        // waits on CTS.
        EXPECT_FALSE(view.RtsCts) << "sending must not wait for CTS";
        EXPECT_EQ(view.XonXoff, c.sw == TSwFlowOptions::swfBoth);
        if (view.XonXoff) {
            // 17 and 19 are the standard XON and XOFF characters.
            EXPECT_EQ(view.StartChar, 17);
            EXPECT_EQ(view.StopChar, 19);
        }
    }
}

TEST_F(ComPortTest, ReceivedCharactersAreAnnouncedWithTheirCountAndNotEchoed)
{
    OpenOnPty();
    std::string received;
    CollectReceived(received);
    // CR, TAB, interrupt, end-of-file, delete, NUL and a high byte: raw input passes every one unchanged.
    const std::string sent("abc\r\n\t\x03\x04\x7f\x00\xffz", 12);
    pty.Send(sent);
    ASSERT_TRUE(waitUntil([&] { return received.size() >= sent.size(); }));
    EXPECT_EQ(received, sent);

    // Had the input been echoed, it would come back before this.
    port.WriteStr("X");
    // Reading exactly one byte: had the input been echoed, that byte would be 'a', not 'X'.
    EXPECT_EQ(pty.ReceiveCount(1), "X");
}

TEST_F(ComPortTest, WritesQueueAndArriveUnchangedInOrder)
{
    OpenOnPty();
    const std::string big = Pattern(300000); // far more than the terminal takes at once
    port.WriteStr("first\n");
    port.WriteStr(big);
    EXPECT_GT(port.OutBufUsed(), 0);
    // The queue filled up, meaning the port holds what the terminal cannot take yet rather than
    // blocking in WriteStr.
    EXPECT_EQ(port.OutBufFree(), 0);

    // ReceiveCount takes exactly 300006 bytes, so any extra or missing byte fails the comparison.
    EXPECT_EQ(pty.ReceiveCount(6 + big.size()), "first\n" + big); // no CR put before the LF
    EXPECT_TRUE(waitUntil([&] { return port.OutBufUsed() == 0; }));
    EXPECT_EQ(port.OutBufFree(), EngineOutSize);
}

// The far end stops reading until the port is full, then the port is emptied (and closed, as the stop
// does): every line written reaches the far end whole or is among those the emptying gives, and what the
// terminal itself held still arrives.
TEST_F(ComPortTest, EmptyingGivesTheLinesItCutAndTheRestArriveWhole)
{
    // Each line is 238 pattern letters plus CR LF.
    constexpr size_t LineSize = 240;
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "emptied and closed" : "emptied");
        PtyPair far;
        TComPort tested;
        ConfigureLikeTheEngine(tested, far.PortName(), 9600);
        tested.SetOpen(true);
        std::string written;
        // Whole lines are written until the queue reports no room, so the written text divides
        // evenly into lines.
        while (tested.OutBufFree() > 0) {
            const std::string line = Pattern(LineSize - 2) + "\r\n";
            tested.WriteStr(line);
            written += line;
        }
        // The result counts lines. If 300 were written and 120 arrive whole, dropped must be 180.
        const std::int64_t dropped = tested.ClearOutBuf();
        if (closed) {
            tested.SetOpen(false);
        }
        EXPECT_EQ(tested.OutBufUsed(), 0);
        EXPECT_EQ(tested.OutBufFree(), EngineOutSize);
        const auto lines = static_cast<std::int64_t>(written.size() / LineSize);
        EXPECT_GT(dropped, 0);

        std::string received;
        // The result is not asserted; the comparisons below report a shortfall with the byte
        // count.
        waitUntil([&] {
            received += far.Receive();
            return static_cast<std::int64_t>(received.size() / LineSize) + dropped >= lines;
        });
        // What arrived must be an unaltered prefix of what was written, with any cut line only at
        // its end.
        EXPECT_EQ(received, written.substr(0, received.size()));
        EXPECT_EQ(static_cast<std::int64_t>(received.size() / LineSize) + dropped, lines)
            << received.size() << " bytes of " << lines << " lines arrived";
        if (!closed) {
            // After emptying without closing, the port must still send.
            tested.WriteStr("END");
            EXPECT_TRUE(waitUntil([&] { return (received += far.Receive()).ends_with("END"); }));
        }
    }
}

TEST_F(ComPortTest, XoffFromTheFarEndHoldsOutputUntilXon)
{
    OpenOnPty();
    std::string received;
    CollectReceived(received);
    // XOFF goes first, and then one byte is written per poll until the port starts queueing, which
    // shows output is held.
    pty.Send("\x13");
    size_t written = 0;
    ASSERT_TRUE(waitUntil([&] {
        port.WriteStr("x");
        ++written;
        return port.OutBufUsed() > 0;
    }));
    std::string arrived = pty.Receive();
    EXPECT_LT(arrived.size(), written);

    // XON releases the held bytes, and the 'k' after it must arrive as data.
    pty.Send("\x11k");
    arrived += pty.ReceiveCount(written - arrived.size());
    EXPECT_EQ(arrived, std::string(written, 'x'));
    ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, "k"); // the flow characters are not data
}

TEST_F(ComPortTest, AFullReceiveBufferPausesReadingUntilDrained)
{
    ConfigureLikeTheEngine(port, pty.PortName(), 9600);
    // A 100-byte buffer full at 30 free and resuming at 10 used is far smaller than the 250 bytes
    // sent, so reading must pause and resume several times.
    port.SetInSize(100);
    port.SetBufferFull(30);
    port.SetBufferResume(10);
    port.SetOpen(true);
    int largestCount = 0;
    QObject::connect(&port, &TComPort::OnTriggerAvail,
                     [&](TComPort*, quint16 count) { largestCount = std::max<int>(largestCount, count); });
    const std::string sent = Pattern(250);
    pty.Send(sent);

    std::string received;
    ASSERT_TRUE(waitUntil([&] {
        // Draining everything each poll lets reading resume and the rest come in.
        while (port.InBufUsed() > 0) {
            received += port.ReadChar();
        }
        return received.size() >= sent.size();
    }));
    EXPECT_EQ(received, sent);
    EXPECT_GT(largestCount, 0);
    // No announcement may exceed the 100-byte buffer.
    EXPECT_LE(largestCount, 100);
}

// The far end is told to stop by the chosen modem lines once fewer than 30 bytes of 100 are free, and
// to go on once at most 10 wait; lines the engine has set low stay low.
TEST_F(ComPortTest, AFullReceiveBufferLowersTheFlowLinesUntilDrained)
{
    struct Case
    {
        THwFlowOptions hw;
        std::vector<std::string> held;
    };
    const Case cases[] = {
        {hwfUseDTR | hwfUseRTS, {"RTS off", "DTR off"}},
        {hwfUseRTS, {"RTS off"}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hw);
        PtyPair far;
        TComPort tested;
        ConfigureLikeTheEngine(tested, far.PortName(), 9600);
        tested.SetHWFlowOptions(c.hw);
        tested.SetInSize(100);
        tested.SetBufferFull(30);
        tested.SetBufferResume(10);
        std::vector<std::string> lines;
        tested.SetModemLineOutput([&lines](TModemLine line, bool on) {
            lines.push_back(std::string(line == TModemLine::Rts ? "RTS" : "DTR") + (on ? " on" : " off"));
        });
        tested.SetOpen(true);
        far.Send(Pattern(250));
        // More than 70 used means fewer than 30 of 100 are free, the point where the chosen lines
        // go low.
        ASSERT_TRUE(waitUntil([&] { return tested.InBufUsed() > 70; }));
        EXPECT_EQ(lines, c.held);

        // Draining down to 11 used stays one byte above the resume level, so no line may rise yet.
        while (tested.InBufUsed() > 11) {
            tested.ReadChar();
        }
        EXPECT_EQ(lines, c.held) << "still above the resume level";
        // This read brings the count to 10, the resume level, which must raise the held lines.
        tested.ReadChar();
        std::vector<std::string> expected = c.held;
        for (std::string& line : expected) {
            line.replace(line.find(" off"), 4, " on");
        }
        // Only the changes after the held ones are compared; they must raise the same lines in the
        // same order.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(c.held.size()), lines.end()),
                  expected);

        // Held again, with the engine's stop setting the lines low meanwhile: they stay low.
        ASSERT_TRUE(waitUntil([&] { return tested.InBufUsed() > 70; }));
        lines.clear();
        // The engine's stop lowers both lines while reception is held; draining afterwards must
        // not raise either.
        tested.SetDTR(false);
        tested.SetRTS(false);
        while (tested.InBufUsed() > 0) {
            tested.ReadChar();
        }
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "RTS on"), 0);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "DTR on"), 0);
    }
}

TEST_F(ComPortTest, DsrIsOffOnAClosedPortAndOnAPseudoTerminal)
{
    // A port that is not open reads DSR off and accepts SetDTR without throwing.
    EXPECT_FALSE(port.DSR());
    EXPECT_NO_THROW(port.SetDTR(true));
    OpenOnPty();
    // A pseudo-terminal has no modem lines: setting them is no failure, and DSR reads off.
    EXPECT_NO_THROW({
        port.SetDTR(true);
        port.SetRTS(true);
        port.SetDTR(false);
        port.SetRTS(false);
    });
    EXPECT_FALSE(port.DSR());
}

TEST_F(ComPortTest, OpenFailuresRaiseClearErrorsAndLeaveThePortClosed)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath("dev"));
    // A regular file under the fake dev folder opens but is no terminal, so the terminal setup
    // fails instead.
    QFile plainFile(root.filePath("dev/notatty"));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    qputenv("PYLFEX5_SYSROOT", root.path().toLocal8Bit());
    const std::string dev = root.path().toStdString() + "/dev/";

    struct Case
    {
        std::string name;
        std::vector<std::string> messageParts;
    };
    const Case cases[] = {
        {"ttyMISSING", {"Cannot open " + dev + "ttyMISSING", "No such file or directory [2]"}},
        {"notatty", {dev + "notatty", "Inappropriate ioctl for device [25]"}},
        {"", {"No serial port name set"}},
    };
    for (const Case& c : cases) {
        TComPort tested;
        tested.SetDeviceName(c.name);
        const std::string message = OpenFailureMessage(tested);
        for (const std::string& part : c.messageParts) {
            EXPECT_NE(message.find(part), std::string::npos) << message;
        }
        EXPECT_FALSE(tested.Open());
    }

    // A name of exactly the maximum length is accepted, and one character more throws.
    EXPECT_NO_THROW(port.SetDeviceName(std::string(TComPort::MaxDeviceNameLength, 'x')));
    EXPECT_THROW(port.SetDeviceName(std::string(TComPort::MaxDeviceNameLength + 1, 'x')), EComPort);
}

TEST_F(ComPortTest, OpensTheDeviceUnderAFakeSysroot)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath("dev"));
    // The link lets the port open the real pseudo-terminal by a name resolved under the fake
    // root's dev folder.
    ASSERT_TRUE(QFile::link(QString::fromStdString(pty.TerminalPath()), root.filePath("dev/ttyFAKE0")));
    qputenv("PYLFEX5_SYSROOT", root.path().toLocal8Bit());

    ConfigureLikeTheEngine(port, "ttyFAKE0", 9600);
    EXPECT_EQ(port.DevicePath(), root.path().toStdString() + "/dev/ttyFAKE0");
    port.SetOpen(true);
    port.WriteStr("via link\n");
    EXPECT_EQ(pty.ReceiveCount(9), "via link\n");
}

TEST_F(ComPortTest, HungUpOrClosedPortFailsCleanly)
{
    OpenOnPty();
    int triggers = 0;
    QObject::connect(&port, &TComPort::OnTriggerAvail, [&](TComPort*, quint16) { ++triggers; });
    // After hang-up, a write must throw and name the terminal's path.
    pty.HangUp();
    try {
        port.WriteStr("x");
        ADD_FAILURE() << "write after hang-up succeeded";
    } catch (const EComPort& error) {
        EXPECT_NE(error.Message().find("Cannot write to " + pty.TerminalPath()), std::string::npos)
            << error.Message();
    }
    // Processing events after the hang-up must not announce data.
    QCoreApplication::processEvents();
    EXPECT_EQ(triggers, 0);

    port.SetOpen(false);
    EXPECT_EQ(port.ReadChar(), '\0'); // a port shutting down gives the character 0
    EXPECT_THROW(port.WriteStr("x"), EComPort);
    // Closing leaves nothing queued for sending.
    EXPECT_EQ(port.OutBufUsed(), 0);
}

} // namespace
