/*
 * Builds the three grid pages and carries out their row buttons. CreateGridPages connects each
 * page's move, add, delete and copy buttons, and plugs each model's EditAccept into the cell
 * checks. Each of those button handlers first calls CommitEdits and stops if the open cell edit is
 * refused. The Data choices of the network and serial grids are rebuilt from the data-type names
 * whenever a channel tab is shown, and the local-address choices come from the machine's
 * addresses. New and copied network rows take channel ids from LastChannelId, which
 * ReadNetworkRows sets from the stored ids.
 */
#include "settings/form_settings.h"

#include "helpers/channel_names.h"
#include "netpack/local_ip_list.h"
#include "netpack/net_address.h"
#include "platform/code_page.h"
#include "settings/grid_delegate.h"
#include "settings/grid_model.h"
#include "settings/grid_page.h"
#include "settings/settings_columns.h"
#include "settings/settings_grid.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

namespace {

TSettingsGrid* MakeGrid(std::vector<TGridColumn> columns, QWidget* parent, const char* name)
{
    // The model is parented to the same widget and handed to the grid that shows it.
    auto* grid = new TSettingsGrid(new TGridModel(std::move(columns), parent), parent);
    grid->setObjectName(QString::fromLatin1(name));
    return grid;
}

// Help text for the escapes that data-type texts may hold, shown on the data-type page.
const char* const DataTypeEscapes =
    "Escapes: \\n newline, \\c CR, \\l LF, \\#6 serial 0-9 digits, \\d date/time, \\t time, \\o iso date/time, \n"
    "\\\\ backslash, \\h syslog header, \\p PC name, \\i IP addr:port, \\I addr, \\? id, \\S session, \\m descr";

} // namespace

void TFormSettings::CreateGridPages()
{
    GridDataType = MakeGrid(DataTypeColumns(), this, "GridDataType");
    GridNetwork = MakeGrid(NetworkColumns(), this, "GridNetwork");
    GridSerial = MakeGrid(SerialColumns(), this, "GridSerial");
    // The data and network pages are kept as TGridPage so that their row buttons can be connected
    // below. The serial page has no connections.
    DataPage = new TGridPage(QStringLiteral("Data"), QString::fromLatin1(DataTypeEscapes), GridDataType, this);
    NetPage = new TGridPage(QStringLiteral("Net"),
                            QStringLiteral("Syslog UDP Port 514. TCP Port 1468, HTTP Port 80, HTTPS Port 443"),
                            GridNetwork, this);
    SheetDataTypes = DataPage;
    SheetNetworkChannels = NetPage;
    SheetSerialChannels = new TGridPage({}, QStringLiteral("Always 8-bit, no parity, hardware and software flow control"),
                                        GridSerial, this);
    SheetDataTypes->setObjectName(QStringLiteral("SheetDataTypes"));
    SheetNetworkChannels->setObjectName(QStringLiteral("SheetNetworkChannels"));
    SheetSerialChannels->setObjectName(QStringLiteral("SheetSerialChannels"));

    const auto connectRows = [this](TGridPage* page, void (TFormSettings::*up)(), void (TFormSettings::*down)(),
                                    void (TFormSettings::*add)(), void (TFormSettings::*del)(),
                                    void (TFormSettings::*copy)()) {
        connect(page->MoveUp, &QToolButton::clicked, this, up);
        connect(page->MoveDown, &QToolButton::clicked, this, down);
        connect(page->AddRow, &QToolButton::clicked, this, add);
        connect(page->DelRow, &QToolButton::clicked, this, del);
        connect(page->CopyRow, &QToolButton::clicked, this, copy);
    };
    connectRows(DataPage, &TFormSettings::DataButtonMoveUpClick, &TFormSettings::DataButtonMoveDownClick,
                &TFormSettings::DataButtonAddRowClick, &TFormSettings::DataButtonDelRowClick,
                &TFormSettings::DataButtonCopyRowClick);
    connectRows(NetPage, &TFormSettings::NetButtonMoveUpClick, &TFormSettings::NetButtonMoveDownClick,
                &TFormSettings::NetButtonAddRowClick, &TFormSettings::NetButtonDelRowClick,
                &TFormSettings::NetButtonCopyRowClick);

    // Wraps a member check into the callable that the model stores, so that each committed cell
    // reaches that grid's handler.
    const auto accept = [this](void (TFormSettings::*handler)(int, int, const std::string&, bool&)) {
        return [this, handler](int column, int row, const std::string& value, bool& ok) {
            (this->*handler)(column, row, value, ok);
        };
    };
    GridDataType->Model()->EditAccept = accept(&TFormSettings::GridDataTypeEditAccept);
    GridNetwork->Model()->EditAccept = accept(&TFormSettings::GridNetworkEditAccept);
    GridSerial->Model()->EditAccept = accept(&TFormSettings::GridSerialEditAccept);
    // The cell button ignores its column, selects its row and opens the file picker, which works
    // on the selected row.
    connect(GridDataType->Delegate(), &TGridDelegate::cellButtonClicked, this,
            [this](int, int row) {
                GridDataType->SelectRow(row);
                NxDataTextButtonClick();
            });
    // Typing into a cell is a change before it is committed, so that Apply and OK are there to commit it.
    for (TSettingsGrid* grid : {GridDataType, GridNetwork, GridSerial}) {
        connect(grid, &TSettingsGrid::cellEdited, this, &TFormSettings::Changed);
    }
    connect(NxPageControl, &QTabWidget::currentChanged, this, &TFormSettings::NxPageControlChange);
}

void TFormSettings::SetLocalIPs()
{
    QStringList list;
    const auto addAll = [&list](const std::vector<std::string>& addresses) {
        for (const std::string& address : addresses) {
            list.append(AnsiToQString(address));
        }
    };
    addAll(LocalIPList(sfIPv4));
    // IPv6 addresses are added only when the system has IPv6 and its checkbox is on, so the
    // checkbox must be read before this runs.
    if (IPv6Present() && NetworkIpv6->isChecked()) {
        addAll(LocalIPList(sfIPv6));
        list.prepend(QStringLiteral("::"));
    }
    list.prepend(QStringLiteral("0.0.0.0"));
    GridNetwork->Model()->SetChoices(NxNetLocalIP, list);
}

// Names are taken in grid order, with duplicates and empty names kept, and become the Data choices
// of both channel grids.
void TFormSettings::LoadDataMenus()
{
    QStringList names;
    const TGridModel* types = GridDataType->Model();
    for (int row = 0; row < types->rowCount(); ++row) {
        names.append(AnsiToQString(types->Cell(NxDataName, row)));
    }
    GridNetwork->Model()->SetChoices(NxNetData, names);
    GridSerial->Model()->SetChoices(NxComData, names);
}

void TFormSettings::NxPageControlChange()
{
    CommitEdits();
    const QWidget* page = NxPageControl->currentWidget();
    // Refreshes the Data choices when a channel tab is shown, so types added or renamed meanwhile
    // can be picked.
    if (page == SheetNetworkChannels || page == SheetSerialChannels) {
        LoadDataMenus();
    }
}

void TFormSettings::MoveSelectedRow(TSettingsGrid* grid, int step)
{
    if (!CommitEdits()) {
        return;
    }
    const int row = grid->SelectedRow();
    const int target = row + step;
    // Beeps when nothing is selected or the move would leave the table. With 3 rows, row 0 up
    // gives target -1 and row 2 down gives target 3; both beep.
    if (row < 0 || target < 0 || target >= grid->Model()->rowCount()) {
        Beep();
        return;
    }
    grid->Model()->MoveRow(row, target);
    // The selection follows the moved row, so repeated clicks keep moving it.
    grid->SelectRow(target);
    Changed();
}

void TFormSettings::DeleteSelectedRow(TSettingsGrid* grid)
{
    if (!CommitEdits()) {
        return;
    }
    const int row = grid->SelectedRow();
    if (row < 0) {
        return;
    }
    grid->Model()->DeleteRow(row);
    // The selection is cleared, because the deleted row's index now names another row or none.
    grid->SelectRow(-1);
    Changed();
}

// Returns the new row's index, or -1 when the commit was refused or nothing was selected; callers
// mark the change only on success.
int TFormSettings::CopySelectedRow(TSettingsGrid* grid)
{
    if (!CommitEdits()) {
        return -1;
    }
    const int row = grid->SelectedRow();
    if (row < 0) {
        return -1;
    }
    const int copy = grid->Model()->AddRow(grid->Model()->Row(row));
    grid->SelectRow(copy);
    return copy;
}

std::string TFormSettings::NextChannelId()
{
    // Pre-increments, so a counter of 5 gives "6", and the value is kept for the next id.
    ++LastChannelId;
    return std::to_string(LastChannelId);
}

void TFormSettings::DataButtonMoveUpClick()
{
    MoveSelectedRow(GridDataType, -1);
}

void TFormSettings::DataButtonMoveDownClick()
{
    MoveSelectedRow(GridDataType, 1);
}

void TFormSettings::DataButtonAddRowClick()
{
    if (!CommitEdits()) {
        return;
    }
    // A new data type gets a placeholder name, the first format, empty text and "False".
    GridDataType->SelectRow(GridDataType->Model()->AddRow({"new type", std::string(DataFormatNames[0]), "", "False"}));
    Changed();
}

void TFormSettings::DataButtonDelRowClick()
{
    DeleteSelectedRow(GridDataType);
}

void TFormSettings::DataButtonCopyRowClick()
{
    if (CopySelectedRow(GridDataType) >= 0) {
        Changed();
    }
}

void TFormSettings::NetButtonMoveUpClick()
{
    MoveSelectedRow(GridNetwork, -1);
}

void TFormSettings::NetButtonMoveDownClick()
{
    MoveSelectedRow(GridNetwork, 1);
}

// Uses the current first choices of the local-address and Data columns, so those lists must be set
// first. It neither commits edits nor marks a change; its callers do.
void TFormSettings::AddNetworkRow()
{
    const TGridModel* model = GridNetwork->Model();
    const QStringList& dataTypes = model->Column(NxNetData).choices;
    const QStringList& localIps = model->Column(NxNetLocalIP).choices;
    GridNetwork->SelectRow(GridNetwork->Model()->AddRow({
        "Pylfex Data", std::string(ProtocolNames[0]), "False",
        localIps.isEmpty() ? std::string() : QStringToAnsi(localIps.front()), "0", "Any IPv4", "False", "?.?.?.?",
        "0", "1", "0", dataTypes.isEmpty() ? std::string() : QStringToAnsi(dataTypes.front()),
        std::string(HowOftenNames[0]), "1", "1", "", NextChannelId()}));
}

void TFormSettings::NetButtonAddRowClick()
{
    if (!CommitEdits()) {
        return;
    }
    AddNetworkRow();
    Changed();
}

void TFormSettings::NetButtonDelRowClick()
{
    DeleteSelectedRow(GridNetwork);
}

void TFormSettings::NetButtonCopyRowClick()
{
    const int copy = CopySelectedRow(GridNetwork);
    if (copy < 0) {
        return;
    }
    // A plain copy would share the source's channel id and its NET section counter, so the copy
    // gets a fresh id and its counter restarts at "1".
    GridNetwork->Model()->SetCell(NxNetPXId, copy, NextChannelId());
    GridNetwork->Model()->SetCell(NxNetNextSerial, copy, "1");
    Changed();
}

void TFormSettings::NxDataTextButtonClick()
{
    const int row = GridDataType->SelectedRow();
    TGridModel* model = GridDataType->Model();
    // Only rows whose format contains "File" (case-sensitive) may pick a file.
    if (row < 0 || model->Cell(NxDataFormat, row).find("File") == std::string::npos) {
        Beep();
        ShowStatus("Button Only to Select File Name");
        return;
    }
    QFileDialog dialog(this, QStringLiteral("Select Text File to Send as Stream"));
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    // Qt's widget dialog is used, so that its child named "sidebar" can be found and hidden below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setSizeGripEnabled(true);
    // Opens on the name already in the cell.
    dialog.selectFile(AnsiToQString(model->Cell(NxDataText, row)));
    if (QWidget* places = dialog.findChild<QWidget*>(QStringLiteral("sidebar"))) {
        places->hide();
    }
    // Cancelling, or accepting with no file, leaves the cell untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    // A picked name other than the cell's is a change: it passes the cell check, which marks it changed.
    const QString picked = dialog.selectedFiles().front();
    if (QStringToAnsi(picked) == model->Cell(NxDataText, row)) {
        return;
    }
    GridDataType->SelectRow(-1);
    // Writing through setData with the edit role sends the name through EditAccept like a typed
    // edit.
    model->setData(model->index(row, NxDataText), picked, Qt::EditRole);
    GridDataType->SelectRow(row);
}
