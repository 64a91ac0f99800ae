#include "service_process.h"
#include "settings/ini_file.h"
#include "virtual_display.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <csignal>

namespace {

class WindowPlaceRunTest : public ServiceProcessTest
{
protected:
    void SetUp() override
    {
        ServiceProcessTest::SetUp();
        ASSERT_TRUE(peer.bind(QHostAddress::LocalHost));
    }

    QUdpSocket peer; // takes the channel's lines
};

// The place stored by an earlier run lies off the screen's left edge. A run that shows nobody its window
// leaves it as it was; a desktop run on a display brings the window back onto the screen, and its stop
// saves the place it had there.
TEST_F(WindowPlaceRunTest, ARunWithoutAWindowKeepsThePlaceAndADisplayBringsItBack)
{
    const QProcessEnvironment environment = process.processEnvironment();
    const struct
    {
        const char* name;
        bool onDisplay;
        QStringList arguments;
        int savedLeft;
    } cases[] = {
        {"-debug, as the service", false, {"-debug"}, -95},
        {"desktop without a display", false, {}, -95},
        {"desktop on a display", true, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVirtualDisplay display;
        QProcessEnvironment runEnvironment = environment;
        if (c.onDisplay) {
            ASSERT_EQ(display.Start(), "");
            runEnvironment.insert("DISPLAY", QString::fromStdString(display.Name()));
            runEnvironment.insert("QT_QPA_PLATFORM", "xcb");
            runEnvironment.remove("WAYLAND_DISPLAY");
        }
        process.setProcessEnvironment(runEnvironment);
        WriteSettings("AutoStart_Checked=True\r\nTop=105\r\nLeft=-95\r\nWidth=990\r\nHeight=590\r\n",
                      "UDP Client", 1, peer.localPort());
        ASSERT_TRUE(Start(c.arguments));
        ASSERT_TRUE(waitUntil([this] { return peer.hasPendingDatagrams(); }, StartBoundMs))
            << process.readAllStandardError().toStdString();
        Signal(SIGTERM);
        ASSERT_TRUE(EndsCleanly()) << process.readAllStandardError().toStdString();

        const TIniFile ini((root + "/data/pylfex5.ini").toStdString());
        EXPECT_GT(ini.ReadInteger("NET1", "NextSerial", 0), 1) << "the stop saved the counters";
        EXPECT_EQ(ini.ReadInteger("FormMain", "Left", 1), c.savedLeft);
        EXPECT_EQ(ini.ReadInteger("FormMain", "Top", 1), 105);
        EXPECT_EQ(ini.ReadInteger("FormMain", "Width", 1), 990);
        while (peer.hasPendingDatagrams()) {
            peer.receiveDatagram();
        }
    }
}

} // namespace
