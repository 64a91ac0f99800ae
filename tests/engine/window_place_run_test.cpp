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

// A run that shows nobody its window saves no place for it (its offscreen window is centred on a small
// screen, cut at the left edge); a desktop run on a display brings a stored place that lies off the
// screen back onto it, and its stop saves the place it had there.
TEST_F(WindowPlaceRunTest, ARunWithoutAWindowKeepsThePlaceAndADisplayBringsItBack)
{
    const QProcessEnvironment environment = process.processEnvironment();
    const std::string offTheLeftEdge = "Top=105\r\nLeft=-95\r\nWidth=990\r\nHeight=590\r\n";
    const struct
    {
        const char* name;
        bool onDisplay;
        QStringList arguments;
        std::string storedPlace;
        const char* savedLeft;
        const char* savedTop;
    } cases[] = {
        {"-debug, as the service", false, {"-debug"}, "", "none", "none"},
        {"desktop without a display", false, {}, "", "none", "none"},
        {"desktop on a display", true, {}, offTheLeftEdge, "0", "105"},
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
        WriteSettings("AutoStart_Checked=True\r\n" + c.storedPlace, "UDP Client", 1, peer.localPort());
        ASSERT_TRUE(Start(c.arguments));
        ASSERT_TRUE(waitUntil([this] { return peer.hasPendingDatagrams(); }, StartBoundMs))
            << process.readAllStandardError().toStdString();
        Signal(SIGTERM);
        ASSERT_TRUE(EndsCleanly()) << process.readAllStandardError().toStdString();

        const TIniFile ini((root + "/data/pylfex5.ini").toStdString());
        EXPECT_GT(ini.ReadInteger("NET1", "NextSerial", 0), 1) << "the stop saved the counters";
        EXPECT_EQ(ini.ReadString("FormMain", "Left", "none"), c.savedLeft);
        EXPECT_EQ(ini.ReadString("FormMain", "Top", "none"), c.savedTop);
        while (peer.hasPendingDatagrams()) {
            peer.receiveDatagram();
        }
    }
}

} // namespace
