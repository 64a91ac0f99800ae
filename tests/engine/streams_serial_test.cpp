/*
 * Runs the engine's serial channel against a pseudo-terminal dressed up as a platform serial port
 * in a sysroot tree built per test, with the test reading and writing the pty's master end. SetUp
 * builds the tree and links /dev/ttyFAKE0 to the pty's slave path. Receive and Send are the far
 * end's whole view of the line. Two plain tests check lines going out, received bytes logged as
 * lines, and a port halted for lack of DSR. A suite parameterized by far-end behaviour checks that
 * every counted line either arrives whole or is reported as not delivered.
 */
#include "helpers/general.h"
#include "streams_fixture.h"

#include <QPushButton>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <string_view>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A pseudo-terminal whose far end the test holds, shown to the engine as the present serial port
// ttyFAKE0: a platform device with a driver in the device folders, and /dev/ttyFAKE0 leading to the pty.
class SerialStreamsTest : public StreamsTest
{
protected:
    void SetUp() override
    {
        StreamsTest::SetUp();
        char name[128] = {};
        // openpty writes the slave's path into name, and farEnd is the master. The master is made
        // nonblocking so Receive returns when nothing is pending instead of blocking the test.
        ASSERT_EQ(::openpty(&farEnd, &terminal, name, nullptr, nullptr), 0);
        ::fcntl(farEnd, F_SETFL, ::fcntl(farEnd, F_GETFL) | O_NONBLOCK);

        // The links mirror a device's entries: subsystem and driver from the device, device from
        // the tty, and the tty class entry pointing at the tty. The dev file holds a major:minor
        // pair.
        const fs::path root = Path("sysroot");
        const fs::path device = root / "sys/devices/platform/fake";
        const fs::path bus = root / "sys/bus/platform";
        const fs::path tty = device / "tty/ttyFAKE0";
        fs::create_directories(tty);
        fs::create_directories(bus / "drivers/fakeserial");
        fs::create_directories(root / "sys/class/tty");
        fs::create_directories(root / "dev");
        fs::create_directory_symlink(bus, device / "subsystem");
        fs::create_directory_symlink(bus / "drivers/fakeserial", device / "driver");
        fs::create_directory_symlink(device, tty / "device");
        fs::create_directory_symlink(tty, root / "sys/class/tty/ttyFAKE0");
        std::ofstream(tty / "dev") << "4:70\n";
        // Opening the /dev entry in the sysroot opens the pty's slave end.
        fs::create_symlink(name, root / "dev/ttyFAKE0");
    }

    void TearDown() override
    {
        // The fixture's own teardown runs before both pty ends are closed.
        StreamsTest::TearDown();
        ::close(farEnd);
        ::close(terminal);
    }

    // Drains everything readable right now. With O_NONBLOCK, read returns -1 once the master is
    // empty, which ends the loop, so an idle line yields "".
    std::string Receive()
    {
        std::string received;
        char chunk[4096];
        ssize_t count = 0;
        while ((count = ::read(farEnd, chunk, sizeof chunk)) > 0) {
            received.append(chunk, static_cast<std::size_t>(count));
        }
        return received;
    }

    void Send(const std::string& bytes)
    {
        ASSERT_EQ(::write(farEnd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    int farEnd = -1;
    int terminal = -1;
};

TEST_F(SerialStreamsTest, LinesGoOutAndReceivedBytesAreLoggedAsLines)
{
    // Two lines a tick at 19200 baud. The template yields "S1 on ttyFAKE0\r\n", 16 bytes a line.
    TSerialRow row("Bench", "ttyFAKE0", "Serial");
    row.Speed = "19200";
    row.OftenBy = "2";
    WriteSettings("", {{"Serial", "Simple Text", "S\\#0 on \\?", "False"}}, {}, {row});
    Open();
    ASSERT_EQ(form->Tables.TotChannels, 1);
    form->doStart->click();
    ASSERT_TRUE(form->StreamsRunning);
    EXPECT_EQ(form->Count("Send Started"), 1);

    std::string received;
    // 32 bytes are the two lines of the start. The Advance that follows makes two more, 64 in all.
    ASSERT_TRUE(waitUntil([&] { return (received += Receive()).size() >= 32; })) << received;
    Advance(1000);
    ASSERT_TRUE(waitUntil([&] { return (received += Receive()).size() >= 64; })) << received;
    EXPECT_EQ(received, "S1 on ttyFAKE0\r\nS2 on ttyFAKE0\r\nS3 on ttyFAKE0\r\nS4 on ttyFAKE0\r\n");

    // Per the expectations, this gives three logged lines: "abc ", a lone blank, and the first 255
    // of the 300 x's. The other 300 - 255 = 45 bytes stay counted in RecvCount.
    Send("abc\r\n" + std::string(300, 'x'));
    ASSERT_TRUE(WaitLogged("Rcvd Data: ", 3));
    // Extra ticks give any further line a chance to be logged, so the list below is the complete
    // set.
    RunTicks(3);
    std::vector<std::string> lines;
    for (const auto& logged : form->Logged) {
        if (logged.message.starts_with("Rcvd Data: ")) {
            EXPECT_EQ(logged.channel, 1);
            lines.push_back(logged.message);
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"Rcvd Data: abc ",
                                               "Rcvd Data:  ", "Rcvd Data: " + std::string(255, 'x')}));
    EXPECT_EQ(form->Tables.ChannelInfos[1].RecvCount, 45) << "the rest waits for its line end";

    form->doStop->click();
    EXPECT_EQ(form->Tables.ChannelInfos[1].SerialPort, nullptr);
}

TEST_F(SerialStreamsTest, PortWithoutDsrIsHaltedWhenOnlySendingWithDsr)
{
    // The pty gives no DSR. With sending only with DSR checked, start must halt the client rather
    // than fail the channel. Two seconds then pass with nothing written, nothing counted and no
    // stop message.
    WriteSettings("SerialDSR_Checked=True\r\n", {{"Serial", "Simple Text", "S\\#0", "False"}}, {},
                  {TSerialRow("Bench", "ttyFAKE0", "Serial")});
    Open();
    form->doStart->click();
    EXPECT_EQ(form->Count("Send Ready (no DSR)"), 1);
    ASSERT_TRUE(form->StreamsRunning) << "a halted port counts as started";
    EXPECT_EQ(form->Tables.ChannelInfos[1].Clients[1].CliState, csHalted);
    Advance(1000);
    Advance(1000);
    EXPECT_EQ(Receive(), "");
    EXPECT_EQ(form->Count("Send Stopped (no DSR)"), 0);
    EXPECT_EQ(form->Tables.ChannelInfos[1].TotLines, 0);
}

// What the far end of a serial port does while the generator sends 60 lines of 240 bytes a second.
struct TFarEnd
{
    // Printed by PrintTo and used as the test's name by the instantiation, so it must be a valid
    // test name.
    const char* name;
    bool stalls;     // stops reading until the port's output buffer has been emptied
    bool readsAgain; // and reads again before the stop
};

// Lets gtest print the parameter by its name instead of its bytes.
void PrintTo(const TFarEnd& farEnd, std::ostream* out)
{
    *out << farEnd.name;
}

// Every line counted as sent reaches the far end whole or is told "Not Delivered", however the far end
// reads: counted = received whole + told.
class SerialPromiseTest : public SerialStreamsTest, public ::testing::WithParamInterface<TFarEnd>
{
protected:
    // Bytes per line, CR LF included.
    static constexpr std::size_t LineSize = 240;
    const std::string filler = std::string(LineSize - 11, 'x'); // after 8 digits and a blank, before CR LF

    // A line the emptying cut leaves its head in front of the next line; only a line whose every byte
    // arrived in one piece counts.
    std::int64_t WholeLines() const
    {
        // For each CR LF, checks the 238 bytes just before it: eight digits, a blank, then the
        // filler. A CR LF fewer than 238 bytes into the stream is skipped. A window mixing two
        // lines' bytes fails the match. For example, the first whole line puts CR LF at 238, so
        // its window starts at 0.
        std::int64_t whole = 0;
        for (std::size_t end = received.find("\r\n"); end != std::string::npos;
             end = received.find("\r\n", end + 2)) {
            if (end + 2 < LineSize) {
                continue;
            }
            const std::string_view line(received.data() + end + 2 - LineSize, LineSize - 2);
            whole += line.find_first_not_of("0123456789") == 8 && line.substr(8) == " " + filler ? 1 : 0;
        }
        return whole;
    }

    std::int64_t Told() const
    {
        // Sums the counts logged after the prefix. stoll reads only the leading digits of each
        // message.
        std::int64_t told = 0;
        for (const auto& logged : form->Logged) {
            const std::string prefix = "Logger Not Delivered - ";
            if (logged.message.starts_with(prefix)) {
                told += std::stoll(logged.message.substr(prefix.size()));
            }
        }
        return told;
    }

    const TChannelInfo& Channel() const { return form->Tables.ChannelInfos[1]; }

    // Reads until every counted line has arrived or been told.
    bool CatchUp()
    {
        // Keeps draining until whole plus told lines cover the channel's TotLines. The bound on
        // the wait comes from waitUntil.
        return waitUntil([this] {
            received += Receive();
            return WholeLines() + Told() >= Channel().TotLines;
        });
    }

    std::string received;
};

TEST_P(SerialPromiseTest, EveryCountedLineArrivesWholeOrIsTold)
{
    const TFarEnd farEnd = GetParam();
    TSerialRow row("Logger", "ttyFAKE0", "Serial");
    // 60 lines of 240 bytes is 14,400 bytes a second into the port.
    row.Speed = "115200";
    row.OftenBy = "60";
    WriteSettings("", {{"Serial", "Simple Text", "\\#8 " + filler, "False"}}, {}, {row});
    Open();
    form->doStart->click();
    ASSERT_TRUE(form->StreamsRunning);

    // Three seconds of reading everything before any stall.
    for (int send = 0; send < 3; ++send) {
        ASSERT_TRUE(CatchUp());
        Advance(1000);
    }
    // No Receive runs in this loop, so the far end stalls. At most 100 more seconds are sent,
    // stopping at the first "Not Delivered". Each such report must pair with one emptying of the
    // output buffer. One more second is then sent after the emptying.
    if (farEnd.stalls) {
        // The buffers' sizes vary: send until the port is full and has been emptied, then once more.
        for (int send = 0; send < 100 && Told() == 0; ++send) {
            Advance(1000);
        }
        ASSERT_GT(Told(), 0) << "the port was never emptied";
        EXPECT_EQ(form->Count("Logger Not Delivered - "), form->Count("Output Buffer Full, Emptied"));
        Advance(1000);
    }
    if (farEnd.readsAgain) {
        for (int send = 0; send < 3; ++send) {
            ASSERT_TRUE(CatchUp());
            Advance(1000);
        }
    }
    // Only the far end that stalls until the stop is excused from having everything before the
    // stop.
    if (!farEnd.stalls || farEnd.readsAgain) {
        ASSERT_TRUE(CatchUp()) << "a far end that reads gets everything before the stop";
    }
    form->doStop->click();
    // The result is ignored: after the stop the far end takes what is left, and the checks below
    // hold either way.
    CatchUp();

    const std::int64_t counted = Channel().TotLines;
    EXPECT_EQ(counted, WholeLines() + Told()) << WholeLines() << " whole, " << Told() << " told";
    EXPECT_EQ(Channel().NotDelivered, Told());
    // Only the far end that never reads again sees the port closed.
    EXPECT_EQ(form->Count("Port Closed"), farEnd.stalls && !farEnd.readsAgain ? 1 : 0);
    // For example, 1234 counted and 5 told gives "Total Lines Sent 1,234, Not Delivered 5". The
    // second part appears only when something was told.
    const std::string closing =
        "Total Lines Sent " + InsertThousands(std::to_string(counted)) +
        (Told() == 0 ? "" : ", Not Delivered " + InsertThousands(std::to_string(Told())));
    const auto stopped = std::find_if(form->Logged.begin(), form->Logged.end(), [](const auto& logged) {
        return logged.message.starts_with("Stopped after ");
    });
    ASSERT_NE(stopped, form->Logged.end());
    EXPECT_TRUE(stopped->message.ends_with(closing)) << stopped->message;
}

INSTANTIATE_TEST_SUITE_P(FarEnds, SerialPromiseTest,
                         ::testing::Values(TFarEnd{"ReadsThroughout", false, false},
                                           TFarEnd{"StallsThenReadsAgain", true, true},
                                           TFarEnd{"StallsUntilTheStop", true, false}),
                         [](const ::testing::TestParamInfo<TFarEnd>& info) { return info.param.name; });

} // namespace
