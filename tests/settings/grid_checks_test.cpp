/*
 * Tests the settings form's per-cell checks and its row buttons through the fixture's three grids.
 * The table-driven test works one case at a time. It writes the cells of row 0 that the check
 * depends on, edits one cell, and compares the result with the case's expectations: whether the
 * value was stored, the cell's value, beeps, the status text and any cells that changed with it.
 * The other tests cover the check-box route through setData, the move/add/delete/copy buttons at
 * their limits, the order of the local-address choices, the refresh of data-type choices when a
 * channel page opens, and the file-picking button. Whether Apply and OK are enabled shows whether
 * the form has recorded a change.
 */
#include "form_settings_fixture.h"
#include "netpack/net_address.h"
#include "settings/settings_columns.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

namespace {

// Picks which of the form's grids a case edits; the failure labels print it as a number, so
// DataGrid shows as 0, NetGrid as 1 and SerialGrid as 2.
enum TGridKind
{
    DataGrid,
    NetGrid,
    SerialGrid
};

// One edit of row 0, with its expected outcome.
struct TCellCase
{
    TGridKind grid;
    int column;
    // Written straight into the model with SetCell before the edit, to give the check the row it
    // depends on.
    std::vector<std::pair<int, std::string>> before; // cells of row 0 set first
    std::string value;
    // When non-null, the edit must be refused, leave the cell as it was, beep exactly once and
    // show exactly this text in the status bar.
    const char* message; // nullptr: accepted
    std::vector<std::pair<int, std::string>> after;  // other cells of row 0 afterwards
};

} // namespace

// Runs every case in the table below, reopening the form before each edit.
TEST_F(FormSettingsTest, EveryCellCheckRefusesWithItsMessageAndChangesItsRow)
{
    // Called before the first Open, so every form the loop opens sees what it sets up, including
    // the serial grid whose row 0 the serial cases edit.
    AddTwoPorts();
    // Local ports run from 0 to 65535, with 0 meaning none, while remote ports run from 1 to
    // 65535. Remote IPs must match the family unless it is "Any" or an unlisted value such as
    // "Odd", in which case "::1" passes but "host" does not. SSL is taken only on a TCP protocol.
    // Choosing "HTTP GET Request" on a UDP client turns it into "TCP Client", while "json packet"
    // leaves it as it was.
    const TCellCase cases[] = {
        {DataGrid, NxDataFormat, {}, "masked text", nullptr, {}},
        {DataGrid, NxDataFormat, {}, "Rich Text", "Invalid Format, Must Be from List", {}},
        {DataGrid, NxDataName, {}, "Anything", nullptr, {}},
        {NetGrid, NxNetProto, {}, "TCP Server", nullptr, {}},
        {NetGrid, NxNetProto, {}, "Any", "Invalid Protocol, Must Be from List", {}},
        {NetGrid, NxNetLocalIP, {{NxNetFamily, "IPv4"}}, "0.0.0.0", nullptr, {{NxNetFamily, "Any IPv4"}}},
        {NetGrid, NxNetLocalIP, {}, "127.0.0.1", nullptr, {{NxNetFamily, "IPv4"}}},
        {NetGrid, NxNetLocalIP, {}, "10.9.9.9", "Invalid Local IP Address, Must Be from List", {{NxNetFamily, "IPv4"}}},
        {NetGrid, NxNetLocalIP, {}, "::", "Invalid Local IP Address, Must Be from List", {{NxNetFamily, "Any IPv6"}}},
        {NetGrid, NxNetLocalIP, {}, "host", "Invalid Local IP Address, Must Be from List", {{NxNetFamily, "Any"}}},
        {NetGrid, NxNetLocalPort, {}, "0", nullptr, {}},
        {NetGrid, NxNetLocalPort, {}, "65535", nullptr, {}},
        {NetGrid, NxNetLocalPort, {}, "65536", "Port Must Be Between 1 and 65535, or 0 for None", {}},
        {NetGrid, NxNetLocalPort, {}, "-1", "Port Must Be Between 1 and 65535, or 0 for None", {}},
        {NetGrid, NxNetFamily, {{NxNetLocalIP, "127.0.0.1"}}, "Any IPv4", nullptr, {{NxNetLocalIP, "0.0.0.0"}}},
        {NetGrid, NxNetFamily, {}, "Any IPv6", nullptr, {{NxNetLocalIP, "::"}}},
        {NetGrid, NxNetFamily, {{NxNetLocalIP, "127.0.0.1"}}, "IPv4", nullptr, {{NxNetLocalIP, "127.0.0.1"}}},
        {NetGrid, NxNetFamily, {}, "IPv5", "Invalid Socket Family, Must Be from List", {}},
        {NetGrid, NxNetSsl, {{NxNetProto, "UDP Client"}}, "True", "SSL Only Supported for TCP/IP", {}},
        {NetGrid, NxNetSsl, {{NxNetProto, "TCP Server"}}, "True", nullptr, {}},
        {NetGrid, NxNetSsl, {{NxNetProto, "UDP Client"}}, "False", nullptr, {}},
        {NetGrid, NxNetRemIP, {{NxNetFamily, "Any"}}, "example.com", nullptr, {}},
        {NetGrid, NxNetRemIP, {{NxNetFamily, "IPv4"}}, "example.com", "Invalid Remote IP Address (or set Family Any)", {}},
        {NetGrid, NxNetRemIP, {{NxNetFamily, "IPv4"}}, "::1", "Remote IP Address must be IPv4 (or set Family Any)", {}},
        {NetGrid, NxNetRemIP, {{NxNetFamily, "Any IPv6"}}, "10.0.0.1", "Remote IP Address must be IPv6 (or set Family Any)", {}},
        {NetGrid, NxNetRemIP, {{NxNetFamily, "IPv6"}}, "fe80::1", nullptr, {}},
        {NetGrid, NxNetRemIP, {{NxNetFamily, "Odd"}}, "::1", nullptr, {}},
        {NetGrid, NxNetRemIP, {{NxNetFamily, "Odd"}}, "host", "Invalid Remote IP Address (or set Family Any)", {}},
        {NetGrid, NxNetRemPort, {}, "1", nullptr, {}},
        {NetGrid, NxNetRemPort, {}, "0", "Port Must Be Between 1 and 65535", {}},
        {NetGrid, NxNetRemPort, {}, "65536", "Port Must Be Between 1 and 65535", {}},
        {NetGrid, NxNetData, {{NxNetProto, "UDP Client"}}, "HTTP GET Request", nullptr, {{NxNetProto, "TCP Client"}}},
        {NetGrid, NxNetData, {{NxNetProto, "UDP Client"}}, "HTTP Nothing", "Invalid Data Type, Must Be from List",
         {{NxNetProto, "TCP Client"}}},
        {NetGrid, NxNetData, {{NxNetProto, "UDP Client"}}, "json packet", nullptr, {{NxNetProto, "UDP Client"}}},
        {NetGrid, NxNetOften, {}, "Random", nullptr, {}},
        {NetGrid, NxNetOften, {}, "Each Day", "Invalid How Often, Must Be from List", {}},
        {NetGrid, NxNetDevtId, {}, "DEVICE \\?", nullptr, {}},
        {SerialGrid, NxComSpeed, {}, "115200", nullptr, {}},
        {SerialGrid, NxComSpeed, {}, "110", "Invalid Speed, Must Be from List", {}},
        {SerialGrid, NxComData, {}, "Syslog Line", nullptr, {}},
        {SerialGrid, NxComData, {}, "Nothing", "Invalid Data Type, Must Be from List", {}},
        {SerialGrid, NxComOften, {}, "Each Hour", nullptr, {}},
        {SerialGrid, NxComOften, {}, "Hourly", "Invalid How Often, Must Be from List", {}},
    };
    // Each case calls Open again, so its edit starts on a form as opened rather than on the
    // previous case's result.
    for (const TCellCase& c : cases) {
        TFormSettings& settings = Open();
        // Maps the case's grid kind to the matching grid of the form.
        TSettingsGrid* grid = c.grid == DataGrid  ? settings.GridDataType
                              : c.grid == NetGrid ? settings.GridNetwork
                                                  : settings.GridSerial;
        // These writes are not part of the check under test; they only prepare the row.
        for (const auto& [column, text] : c.before) {
            grid->Model()->SetCell(column, 0, text);
        }
        // Read before the edit so a refusal can be shown to leave the cell untouched.
        const std::string old = grid->Model()->Cell(c.column, 0);
        // Seeds the status bar so the test can tell whether a check clears it; data and network
        // checks clear it when they accept, while the serial check leaves it standing.
        settings.Status->showMessage(QStringLiteral("earlier message"));
        // A refusal must add exactly one beep, and an accepted edit none.
        const int beepsBefore = beeps;
        const bool stored = Edit(grid, c.column, 0, c.value);

        // Example label for the refused remote port: the NetGrid number 1, a slash, the column
        // index, a space and "65536".
        const std::string label = std::to_string(c.grid) + "/" + std::to_string(c.column) + " " + c.value;
        EXPECT_EQ(stored, c.message == nullptr) << label;
        // Accepted values are stored exactly as typed, so "masked text" passes the list check yet
        // stays in lower case.
        EXPECT_EQ(grid->Model()->Cell(c.column, 0), c.message == nullptr ? c.value : old) << label;
        EXPECT_EQ(beeps - beepsBefore, c.message == nullptr ? 0 : 1) << label;
        // The serial check leaves an earlier message standing.
        const std::string quiet = c.grid == SerialGrid ? "earlier message" : "";
        // On refusal the exact message is shown; on acceptance the status is empty, except on the
        // serial grid.
        EXPECT_EQ(StatusText(), c.message == nullptr ? quiet : c.message) << label;
        // Checked whether or not the edit was refused.
        for (const auto& [column, text] : c.after) {
            EXPECT_EQ(grid->Model()->Cell(column, 0), text) << label;
        }
        // Both buttons are expected to be enabled after every case, refused ones included.
        EXPECT_TRUE(settings.doApply->isEnabled()) << label;
        EXPECT_TRUE(settings.doOK->isEnabled()) << label;
    }
}

// A check-box click arrives as setData with CheckStateRole and must pass the same SSL check as
// typed text. On the row as opened it is refused with the SSL message. Once the protocol is TCP it
// is stored as the text "True", which reads back as Qt::Checked.
TEST_F(FormSettingsTest, ACheckBoxCellIsCheckedThroughItsCellCheck)
{
    TFormSettings& settings = Open();
    TGridModel* model = settings.GridNetwork->Model();
    const QModelIndex ssl = model->index(0, NxNetSsl);
    EXPECT_FALSE(model->setData(ssl, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(StatusText(), "SSL Only Supported for TCP/IP");
    // Written directly to meet the SSL check's precondition.
    model->SetCell(NxNetProto, 0, "TCP Client");
    EXPECT_TRUE(model->setData(ssl, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model->Cell(NxNetSsl, 0), "True");
    EXPECT_EQ(model->data(ssl, Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
}

// First the limits: Move Up on row 0 and Move Down on row 13, the last of the 14 rows as opened,
// each beep. Then, with nothing selected, delete and copy on both grids change nothing, do not
// beep and leave Apply disabled. After that, real moves, a copy, a delete and an add are traced
// through the names of the first rows.
TEST_F(FormSettingsTest, RowButtonsMoveAddDeleteAndCopyTheSelectedRow)
{
    TFormSettings& settings = Open();
    TSettingsGrid* grid = settings.GridDataType;

    grid->SelectRow(0);
    settings.DataButtonMoveUpClick();
    EXPECT_EQ(beeps, 1);
    grid->SelectRow(13);
    settings.DataButtonMoveDownClick();
    EXPECT_EQ(beeps, 2);
    // A row of -1 clears the selection, which the delete and copy buttons must then ignore.
    grid->SelectRow(-1);
    settings.GridNetwork->SelectRow(-1);
    settings.DataButtonDelRowClick();
    settings.DataButtonCopyRowClick();
    settings.NetButtonDelRowClick();
    settings.NetButtonCopyRowClick();
    EXPECT_EQ(grid->Model()->rowCount(), 14);
    EXPECT_EQ(settings.GridNetwork->Model()->rowCount(), 1);
    EXPECT_EQ(Column(grid, NxDataName)[0], "Text Line");
    EXPECT_FALSE(settings.doApply->isEnabled());

    // The rows start as Text Line, Syslog Line, Masked Line. Moving row 1 up swaps the first two,
    // the selection follows the moved row to 0, and the move counts as a change.
    grid->SelectRow(1);
    settings.DataButtonMoveUpClick();
    EXPECT_EQ(Column(grid, NxDataName)[0], "Syslog Line");
    EXPECT_EQ(grid->SelectedRow(), 0);
    EXPECT_TRUE(settings.doApply->isEnabled());
    // Two moves down carry Syslog Line from row 0 to row 2, giving Text Line, Masked Line, Syslog
    // Line.
    settings.DataButtonMoveDownClick();
    settings.DataButtonMoveDownClick();
    EXPECT_EQ(Column(grid, NxDataName)[2], "Syslog Line");
    EXPECT_EQ(grid->SelectedRow(), 2);

    // The copy is appended after the last row, here row 14, and becomes the selection.
    settings.DataButtonCopyRowClick();
    EXPECT_EQ(grid->Model()->Row(14), grid->Model()->Row(2));
    EXPECT_EQ(grid->SelectedRow(), 14);
    // Deleting the copy brings the count back to 14, so the added default row lands at row 14
    // again.
    settings.DataButtonDelRowClick();
    settings.DataButtonAddRowClick();
    EXPECT_EQ(grid->Model()->Row(14), (std::vector<std::string>{"new type", "None", "", "False"}));
    // Deleting Text Line moves Masked Line up to row 0 and leaves no row selected.
    grid->SelectRow(0);
    settings.DataButtonDelRowClick();
    EXPECT_EQ(Column(grid, NxDataName)[0], "Masked Line");
    EXPECT_EQ(grid->SelectedRow(), -1);
    // Still the two beeps from the limit checks, so none of the later actions beeped.
    EXPECT_EQ(beeps, 2);
}

// The Local IP choices begin with the IPv4 any address and include loopback. The IPv6 any address
// appears only once the IPv6 option is turned on.
TEST_F(FormSettingsTest, LocalAddressesBeginWithTheAnyAddresses)
{
    TFormSettings& settings = Open();
    // Reads the choices afresh on each call, because clicking the IPv6 box rebuilds the list.
    const auto choices = [&settings] { return settings.GridNetwork->Model()->Column(NxNetLocalIP).choices; };
    ASSERT_GE(choices().size(), 2);
    EXPECT_EQ(choices()[0], "0.0.0.0");
    EXPECT_TRUE(choices().contains("127.0.0.1"));
    EXPECT_FALSE(choices().contains("::"));

    // Turning IPv6 on counts as a change, so Apply becomes enabled.
    settings.NetworkIpv6->click();
    EXPECT_TRUE(settings.doApply->isEnabled());
    // What the list holds depends on whether the host has IPv6, which the fixture reports.
    if (IPv6Present()) {
        EXPECT_EQ(choices()[1], "::");
        const QStringList rest = choices().mid(2);
        // Among the addresses after the two any entries, finds the first one that contains a
        // colon.
        const auto firstIpv6 = std::find_if(rest.begin(), rest.end(), [](const QString& a) { return a.contains(':'); });
        // Every address from the first IPv6 one onward is IPv6, so IPv4 addresses all come first.
        EXPECT_TRUE(std::none_of(firstIpv6, rest.end(), [](const QString& a) { return !a.contains(':'); }));
        // At least one IPv4 address comes before the IPv6 ones.
        EXPECT_NE(firstIpv6, rest.begin());
    } else {
        EXPECT_FALSE(choices().contains("::"));
    }
}

// A data-type name changed on its page is pushed into the channel grids' data choices only when a
// channel page is opened, not at the time of the edit.
TEST_F(FormSettingsTest, ARenamedDataTypeReachesTheChannelListsWhenTheirPageOpens)
{
    AddTwoPorts();
    TFormSettings& settings = Open();
    ASSERT_TRUE(Edit(settings.GridDataType, NxDataName, 1, "Renamed"));
    // Before the page change the network choices still hold the old name.
    EXPECT_FALSE(settings.GridNetwork->Model()->Column(NxNetData).choices.contains("Renamed"));
    settings.NxPageControl->setCurrentWidget(settings.SheetNetworkChannels);
    // Index 1 of both choice lists carries the renamed data row 1.
    EXPECT_EQ(settings.GridNetwork->Model()->Column(NxNetData).choices[1], "Renamed");
    EXPECT_EQ(settings.GridSerial->Model()->Column(NxComData).choices[1], "Renamed");
    // Lower-case "renamed" passes the serial list check against "Renamed".
    EXPECT_TRUE(Edit(settings.GridSerial, NxComData, 0, "renamed"));
    // Editing the serial channel leaves the network channel's data type as it was.
    EXPECT_EQ(settings.GridNetwork->Model()->Cell(NxNetData, 0), "Text Line");
}

// The button beeps and refuses on a row whose format is not a file format. On a file format it
// opens a file dialog, and the picked path becomes the row's text and counts as a change.
TEST_F(FormSettingsTest, DataTextButtonPicksAFileOnlyForFileFormats)
{
    TFormSettings& settings = Open();
    settings.GridDataType->SelectRow(0);
    // Row 0 is not a file format, so the button beeps and shows its refusal.
    settings.NxDataTextButtonClick();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(StatusText(), "Button Only to Select File Name");

    // Creates an empty file, so the dialog has an existing file to select.
    QFile lines(dir.filePath("lines.txt"));
    ASSERT_TRUE(lines.open(QIODevice::WriteOnly));
    lines.close();
    settings.GridDataType->SelectRow(4); // "BTS File", a text file
    QString title;
    // The timer fires only once the modal dialog's event loop is running. The lambda records the
    // dialog's title, selects the file and accepts, which lets the blocking button handler return.
    QTimer::singleShot(0, [&title, this] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // A failed ASSERT here leaves only the lambda, not the test.
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        dialog->selectFile(dir.filePath("lines.txt"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    // Nothing has changed before the pick.
    EXPECT_FALSE(settings.doApply->isEnabled());
    settings.NxDataTextButtonClick();
    EXPECT_EQ(title, "Select Text File to Send as Stream");
    // The cell holds the full path of the picked file, not just its name.
    EXPECT_EQ(settings.GridDataType->Model()->Cell(NxDataText, 4), Path("lines.txt"));
    EXPECT_EQ(settings.GridDataType->SelectedRow(), 4);
    // The picked name is a change and is saved with the next Apply or OK.
    EXPECT_TRUE(settings.doApply->isEnabled());
    EXPECT_TRUE(settings.doOK->isEnabled());
    // The successful pick added no beep.
    EXPECT_EQ(beeps, 1);
}
