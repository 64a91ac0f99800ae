#include "streams_fixture.h"

#include <QPushButton>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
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
        ASSERT_EQ(::openpty(&farEnd, &terminal, name, nullptr, nullptr), 0);
        ::fcntl(farEnd, F_SETFL, ::fcntl(farEnd, F_GETFL) | O_NONBLOCK);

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
        fs::create_symlink(name, root / "dev/ttyFAKE0");
    }

    void TearDown() override
    {
        StreamsTest::TearDown();
        ::close(farEnd);
        ::close(terminal);
    }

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
    ASSERT_TRUE(waitUntil([&] { return (received += Receive()).size() >= 32; })) << received;
    Advance(1000);
    ASSERT_TRUE(waitUntil([&] { return (received += Receive()).size() >= 64; })) << received;
    EXPECT_EQ(received, "S1 on ttyFAKE0\r\nS2 on ttyFAKE0\r\nS3 on ttyFAKE0\r\nS4 on ttyFAKE0\r\n");

    Send("abc\r\n" + std::string(300, 'x'));
    ASSERT_TRUE(WaitLogged("Rcvd Data: ", 3));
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

} // namespace
