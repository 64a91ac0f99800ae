/*
 * Tests how the settings window fills its grids and fields from a settings file, or from defaults
 * when there is none. Each test writes ini text in the fixture's folder, adds fake serial ports
 * where needed, opens the window and reads cells back by their column constants. The cases cover
 * default data types, network ids, and stored serial rows matched to present ports. They also
 * cover stored numbers out of range and relative certificate paths.
 */
#include "form_settings_fixture.h"
#include "helpers/general.h"
#include "helpers/table_text.h"
#include "settings/file_edit.h"
#include "settings/settings_columns.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

namespace {

// One network row of 17 cells as table text, with the channel id in the last cell and the local IP
// as given. Several cells hold values the window does not take as they stand; the tests check what
// comes back.
std::string NetworkRow(const std::string& id, const std::string& localIp = "0.0.0.0")
{
    return WriteTableText({{"Chan " + id, "UDP Client", "True", localIp, "", "IPv4", "False", "127.0.0.1", "x",
                            "", "0", "Text Line", "Each Second", "1", "77", "", id}});
}

} // namespace

TEST_F(FormSettingsTest, WithoutAFileTheWindowShowsTheDefaults)
{
    AddTwoPorts();
    TFormSettings& settings = Open();

    // The fourteen built-in data types, in this order, when no file exists.
    EXPECT_EQ(Column(settings.GridDataType, NxDataName),
              (std::vector<std::string>{"Text Line", "Syslog Line", "Masked Line", "Fixed Line", "BTS File",
                                        "CSV Line", "CSV Line 2", "XML Packet", "Json Packet", "HTTP GET Request",
                                        "HTTP PUT Text", "HTTP POST Text", "HTTP POST Json",
                                        "HTTP GET Multi Pages"}));
    EXPECT_EQ(settings.GridDataType->Model()->Row(7)[NxDataNoCRLF], "True");
    EXPECT_EQ(settings.GridDataType->Model()->Row(3)[NxDataText], "Pylfex \\m \\p \\o \\S  \\#8");

    // One default network row with id 1, so LastChannelId starts at 1.
    ASSERT_EQ(settings.GridNetwork->Model()->rowCount(), 1);
    EXPECT_EQ(settings.GridNetwork->Model()->Row(0),
              (std::vector<std::string>{"Pylfex Data", "UDP Client", "False", "0.0.0.0", "0", "Any IPv4", "False",
                                        "?.?.?.?", "0", "1", "0", "Text Line", "Each Second", "1", "1", "", "1"}));
    EXPECT_EQ(settings.LastChannelId, 1);

    // One serial row per port on the fake machine; ttyS1, which has no UART, shows REMOVED - in
    // its hardware cell.
    ASSERT_EQ(settings.GridSerial->Model()->rowCount(), 2);
    ASSERT_EQ(ports.size(), 2u);
    for (int row = 0; row < 2; ++row) {
        const TSerialPort& port = ports[static_cast<std::size_t>(row)];
        std::vector<std::string> cells = settings.GridSerial->Model()->Row(row);
        EXPECT_EQ(cells[NxComHardware].rfind("REMOVED - ", 0) == 0, port.PortName == "ttyS1");
        // The cells before the hardware column are kept, so the rest compares exactly for either
        // port.
        cells.resize(NxComHardware);
        EXPECT_EQ(cells, (std::vector<std::string>{"", port.PortName, "False", "9600", "Text Line", "Each Second",
                                                   "1", "1"}));
    }
    // The last of the two rows is selected.
    EXPECT_EQ(settings.GridSerial->SelectedRow(), 1);

    EXPECT_EQ(settings.NxPageControl->currentWidget(), settings.SheetGeneral);
    // Nothing has changed yet, so both Apply and OK are off.
    EXPECT_FALSE(settings.doApply->isEnabled());
    EXPECT_FALSE(settings.doOK->isEnabled());
    EXPECT_EQ(settings.NetworkKeepAliveSecs->value(), 60);
    EXPECT_EQ(settings.NetworkAttempts->value(), 20);
    EXPECT_EQ(settings.NetworkSslCliSecurity->currentIndex(), 9);
    EXPECT_EQ(settings.NetworkSslSecLevel->currentIndex(), 5);
    EXPECT_EQ(settings.NetworkSslCert->text().toStdString(), Path("certs") + "/dravn-cert.pem");
    EXPECT_EQ(settings.NetworkSslPrvKey->text().toStdString(), Path("certs") + "/dravon-prvkey.pem");
    EXPECT_EQ(settings.NetworkSslCAChain->text(), "");
    // Opening the window makes the certs folder even when no file exists.
    EXPECT_TRUE(QDir(dir.filePath("certs")).exists());
    EXPECT_EQ(settings.NetworkSslDomainName->text(), QString::fromStdString(LocalComputerName()).toLower());
    EXPECT_EQ(settings.HttpUserAgent->text(), "Mozilla/5.0 (Windows NT; Pylfex5) ");
    EXPECT_EQ(settings.NetworkSslPassword->echoMode(), QLineEdit::Password);
    // Opening alone writes no settings file.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(iniName)));
}

TEST_F(FormSettingsTest, NetworkIdsZeroReadAsTheNextIdAndNewRowsTakeOneMore)
{
    // Ids 0, 5, 0 read as 1, 5, 6: each 0 takes one more than the highest id so far. NextSerial
    // comes from the [NET5] section for id 5 and is 1 for the others.
    WriteIni("[FormMain]\r\nNetwork=" + NetworkRow("0", "") + NetworkRow("5") + NetworkRow("0") +
             "\r\n[NET5]\r\nNextSerial=42\r\n");
    // Adding and copying a row both give id 7, one more than the highest. Both also give
    // NextSerial 1, even for a copy of the row whose NextSerial is 42.
    for (const bool copy : {false, true}) {
        TFormSettings& settings = Open();
        EXPECT_EQ(Column(settings.GridNetwork, NxNetPXId), (std::vector<std::string>{"1", "5", "6"}));
        EXPECT_EQ(Column(settings.GridNetwork, NxNetNextSerial), (std::vector<std::string>{"1", "42", "1"}));
        EXPECT_EQ(Column(settings.GridNetwork, NxNetLocalPort), (std::vector<std::string>{"0", "0", "0"}));
        EXPECT_EQ(Column(settings.GridNetwork, NxNetRemPort), (std::vector<std::string>{"0", "0", "0"}));
        EXPECT_EQ(Column(settings.GridNetwork, NxNetClients), (std::vector<std::string>{"0", "0", "0"}));
        // The first row's empty local IP is filled in on reading.
        EXPECT_NE(settings.GridNetwork->Model()->Cell(NxNetLocalIP, 0), "");
        if (copy) {
            settings.GridNetwork->SelectRow(1);
            settings.NetButtonCopyRowClick();
        } else {
            settings.NetButtonAddRowClick();
        }
        ASSERT_EQ(settings.GridNetwork->Model()->rowCount(), 4);
        const std::vector<std::string>& added = settings.GridNetwork->Model()->Row(3);
        EXPECT_EQ(added[NxNetPXId], "7");
        EXPECT_EQ(added[NxNetNextSerial], "1");
        EXPECT_EQ(added[NxNetDesc], copy ? "Chan 5" : "Pylfex Data");
        // The new row is selected, and adding it counts as a change.
        EXPECT_EQ(settings.GridNetwork->SelectedRow(), 3);
        EXPECT_TRUE(settings.doApply->isEnabled());
    }
}

TEST_F(FormSettingsTest, StoredRowsAndOptionsComeBackIntoTheWindow)
{
    AddTwoPorts();
    // Each stored line tests one rule. The three-cell DataType row is dropped, the ComPort row for
    // the absent ttyUSB9 is dropped, and [ttyS1] NextSerial 300 overrides the 9 in its row. The
    // numbers and the item index lie outside their ranges. AutoStart is stored in lower case and
    // SerialDSR with a capital.
    WriteIni("[FormMain]\r\n"
             "DataType=" + WriteTableText({{"Mine", "Simple Text", "x", "False"}, {"Short", "None", "y"}}) + "\r\n"
             "ComPort=" + WriteTableText({{"Desk", "ttyS1", "True", "19200", "Mine", "Random", "3", "9"},
                                          {"Gone", "ttyUSB9", "True", "9600", "Mine", "Random", "3", "9"}}) + "\r\n"
             "NetworkKeepAliveSecs_Value=0\r\nNetworkAttempts_Value=2500\r\nNetworkSslSecLevel_ItemIndex=12\r\n"
             "NetworkSslCert_Text=server.pem\r\nNetworkSslPrvKey_Text=/etc/keys/k.pem\r\n"
             "NetworkSslCliCertAuth_Text=ca.pem\r\nAutoStart_Checked=true\r\nSerialDSR_Checked=True\r\n"
             "[ttyS1]\r\nNextSerial=300\r\n[SettingsMain]\r\nWidth=1000\r\nHeight=650\r\n");
    TFormSettings& settings = Open();
    EXPECT_EQ(Column(settings.GridDataType, NxDataName), (std::vector<std::string>{"Mine"}));
    ASSERT_EQ(settings.GridSerial->Model()->rowCount(), 2);
    // Port order comes from the fake machine, so the ttyS1 row is found by name.
    const int desk = ports[0].PortName == "ttyS1" ? 0 : 1;
    const std::vector<std::string>& stored = settings.GridSerial->Model()->Row(desk);
    EXPECT_EQ(stored, (std::vector<std::string>{"Desk", "ttyS1", "True", "19200", "Mine", "Random", "3", "300",
                                                stored[NxComHardware]}));
    EXPECT_EQ(stored[NxComHardware].rfind("REMOVED - ", 0), 0u);
    // A keep-alive of 0 is raised to 20 and 2500 attempts are cut to 999.
    EXPECT_EQ(settings.NetworkKeepAliveSecs->value(), 20);
    EXPECT_EQ(settings.NetworkAttempts->value(), 999);
    // An item index past the list leaves no selection.
    EXPECT_EQ(settings.NetworkSslSecLevel->currentIndex(), -1);
    // A bare certificate name is put under the certs folder; the absolute key path and the client
    // CA name stay as stored.
    EXPECT_EQ(settings.NetworkSslCert->text().toStdString(), Path("certs") + "/server.pem");
    EXPECT_EQ(settings.NetworkSslPrvKey->text(), "/etc/keys/k.pem");
    EXPECT_EQ(settings.NetworkSslCliCertAuth->text(), "ca.pem");
    // Only the capitalised True checks a box; lower-case true reads as unchecked.
    EXPECT_FALSE(settings.AutoStart->isChecked());
    EXPECT_TRUE(settings.SerialDSR->isChecked());
    EXPECT_EQ(settings.size(), QSize(1000, 650));
}

TEST_F(FormSettingsTest, AStoredDataTypeTableWithoutValidRowsGivesOneNewType)
{
    // The stored text "short" leaves the defaults, first Text Line. Twenty-five x's give a first
    // row named new type.
    for (const auto& [stored, names] :
         {std::pair<std::string, std::vector<std::string>>{"short", {"Text Line"}},
          std::pair<std::string, std::vector<std::string>>{std::string(25, 'x'), {"new type"}}}) {
        WriteIni("[FormMain]\r\nDataType=" + stored + "\r\n");
        TFormSettings& settings = Open();
        ASSERT_FALSE(Column(settings.GridDataType, NxDataName).empty());
        EXPECT_EQ(Column(settings.GridDataType, NxDataName).front(), names.front());
    }
}
