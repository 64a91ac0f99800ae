/*
 * Moves the settings form's state between the INI file and its controls and grids. OptionKeys
 * pairs each key of the options section with the control or string that holds it. ReadSettings and
 * WriteSettings both walk that one list through std::visit, so each holder type is read and
 * written in matching ways. The three grids round-trip through table-text strings that are
 * themselves stored as option keys: TablesRead parses the strings that ReadSettings filled, and
 * TablesWrite rebuilds them before WriteSettings stores them. Per-channel NextSerial counters live
 * in their own sections, outside the table text.
 */
#include "settings/form_settings.h"

#include "helpers/general.h"
#include "helpers/channel_names.h"
#include "helpers/table_text.h"
#include "netpack/local_ip_list.h"
#include "platform/code_page.h"
#include "platform/locale_formats.h"
#include "platform/text_trim.h"
#include "settings/file_edit.h"
#include "settings/grid_model.h"
#include "settings/ini_file.h"
#include "settings/secret_setting.h"
#include "settings/settings_columns.h"
#include "settings/settings_grid.h"
#include "settings/spin_edit.h"
#include "settings/window_place.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <variant>

namespace {

constexpr const char* OptionsSection = "FormMain";
constexpr const char* PlaceSection = "SettingsMain";
// A stored data-type table shorter than this many bytes is replaced by the default table in
// TablesRead.
constexpr std::size_t ShortestDataTypeTable = 20;

// A distinct type for the password edit, so that the variant sends it down the sealed-secret path
// instead of the plain QLineEdit path, although both hold a QLineEdit*.
struct TSecretEdit
{
    QLineEdit* edit;
};

// Truncates toward zero, then clamps into the spin box's range. With range 5..300, 12.9 gives 12,
// 400 gives 300 and -3.5 gives 5.
int SpinValue(double value, const QSpinBox* spin)
{
    return static_cast<int>(std::clamp(std::trunc(value), double(spin->minimum()), double(spin->maximum())));
}

// The counter section of a network channel.
std::string NetSection(const std::string& id)
{
    // For example, id "7" gives section "NET7", where that channel's NextSerial is kept.
    std::string section = "NET";
    section += id;
    return section;
}

std::string Text(const QString& text)
{
    return QStringToAnsi(text);
}

} // namespace

// One key of section "FormMain" with the control or table text that holds it.
struct TFormSettings::TOptionKey
{
    const char* key;
    std::variant<QCheckBox*, QLineEdit*, TFileEdit*, QSpinBox*, QComboBox*, TSecretEdit, std::string*> holder;
    double fallback = 0; // of a number or an index
};

// Built fresh on each call from the current member pointers, so the controls must already exist.
// The string entries point at this object's own table-text members, and the list order is the
// order keys are written.
std::vector<TFormSettings::TOptionKey> TFormSettings::OptionKeys()
{
    return {
        {"AutoStart_Checked", AutoStart},
        {"SerialDSR_Checked", SerialDSR},
        {"LogFileEnabled_Checked", LogFileEnabled},
        {"LogFileConn_Checked", LogFileConn},
        {"LogFileDir_Text", LogFileDir},
        {"NetworkNoPing_Checked", NetworkNoPing},
        {"NetworkIpv6_Checked", NetworkIpv6},
        {"NetworkSslCert_Text", NetworkSslCert},
        {"NetworkSslCAChain_Text", NetworkSslCAChain},
        {"NetworkSslPrvKey_Text", NetworkSslPrvKey},
        {"NetworkAttempts_Value", NetworkAttempts, 20},
        {"NetworkWaitSecs_Value", NetworkWaitSecs, 30},
        {"NetworkKeepAliveSecs_Value", NetworkKeepAliveSecs, 60},
        {"HttpUserAgent_Text", HttpUserAgent},
        {"NetworkNewSess_Value", NetworkNewSess, 20},
        {"NetworkGapMin_Value", NetworkGapMin, 5},
        {"NetworkGapMax_Value", NetworkGapMax, 60},
        {"NetworkSslCliSecurity_ItemIndex", NetworkSslCliSecurity, 9},
        {"NetworkSslDomainName_Text", NetworkSslDomainName},
        {"NetworkSslPassword_Text", TSecretEdit{NetworkSslPassword}},
        {"NetworkSslSecLevel_ItemIndex", NetworkSslSecLevel, 5},
        {"NetworkSslCliCertAuth_Text", NetworkSslCliCertAuth},
        {"DataType", &DataTypeTableText},
        {"ComPort", &ComPortTableText},
        {"Network", &NetworkTableText},
    };
}

void TFormSettings::ReadSettings()
{
    const TIniFile ini(places_.IniFile);
    // The locale's decimal separator is passed to ReadFloat, so that stored spin values are parsed
    // with it.
    const char decimalSeparator = FormatSettings().DecimalSeparator;
    for (const TOptionKey& option : OptionKeys()) {
        const auto stored = [&](const std::string& fallback) {
            return ini.ReadString(OptionsSection, option.key, fallback);
        };
        std::visit([&](auto holder) {
            using T = decltype(holder);
            if constexpr (std::is_same_v<T, QCheckBox*>) {
                // A missing key leaves the box unchecked.
                holder->setChecked(ini.ReadBool(OptionsSection, option.key, false));
            } else if constexpr (std::is_same_v<T, QLineEdit*> || std::is_same_v<T, TFileEdit*>) {
                // The fallback is the control's current text, so default texts set when the pages
                // are built survive a missing key.
                holder->setText(AnsiToQString(stored(Text(holder->text()))));
            } else if constexpr (std::is_same_v<T, QSpinBox*>) {
                holder->setValue(
                    SpinValue(ini.ReadFloat(OptionsSection, option.key, option.fallback, decimalSeparator), holder));
            } else if constexpr (std::is_same_v<T, QComboBox*>) {
                // A missing key selects the fallback index, for example 9 for
                // NetworkSslCliSecurity.
                holder->setCurrentIndex(
                    ini.ReadInteger(OptionsSection, option.key, static_cast<std::int32_t>(option.fallback)));
            } else if constexpr (std::is_same_v<T, TSecretEdit>) {
                // Sealed passwords are read with an empty fallback and opened by ReadPassword.
                ReadPassword(holder.edit, stored(""));
            } else {
                *holder = stored("");
            }
        }, option.holder);
    }
    // An empty domain name takes the local computer name in lower case.
    if (NetworkSslDomainName->text().isEmpty()) {
        NetworkSslDomainName->setText(AnsiToQString(LocalComputerName()).toLower());
    }
    ReadWindowPlace(ini, PlaceSection, *this);
}

// When the stored text cannot be opened, it is kept in unopenedPassword_ so that WriteSettings can
// write it back unchanged while the edit stays blank.
void TFormSettings::ReadPassword(QLineEdit* edit, const std::string& stored)
{
    std::string plain;
    std::string errText;
    if (!OpenSecretSetting(places_.IniFile, stored, plain, errText)) {
        unopenedPassword_ = stored;
        ShowStatus("Private Key Password Not Read - " + errText);
    }
    edit->setText(AnsiToQString(plain));
}

// The order matters. Data types load first because LoadDataMenus turns their names into the Data
// choices of the other grids. SetLocalIPs must run before the network rows, because AddNetworkRow
// takes the first local-address choice and the first data choice.
void TFormSettings::TablesRead()
{
    if (DataTypeTableText.size() < ShortestDataTypeTable) {
        DataTypeTableText = DefaultDataTypeTable();
    }
    const TIniFile ini(places_.IniFile);
    for (const StringArray& cells : ReadTableText(DataTypeTableText, DataColumnCount)) {
        GridDataType->Model()->AddRow(cells);
    }
    // An empty data-type table gets one new row through the Add button handler, which also marks
    // the form changed.
    if (GridDataType->Model()->rowCount() == 0) {
        DataButtonAddRowClick();
    }
    LoadDataMenus();
    SetLocalIPs();
    ReadNetworkRows(ini);
    ReadSerialRows(ini);
    GridDataType->FitColumns();
    GridNetwork->FitColumns();
    GridSerial->FitColumns();
}

void TFormSettings::ReadNetworkRows(const TIniFile& ini)
{
    // Reset so that the counter is rebuilt from the ids stored in the rows below.
    LastChannelId = 0;
    TGridModel* model = GridNetwork->Model();
    const std::vector<std::string> ipv4 = LocalIPList(sfIPv4);
    // Cells are taken by value so that they can be fixed up and then moved into the model.
    for (StringArray cells : ReadTableText(NetworkTableText, NxNetPXId + 1)) {
        std::string& localIp = cells[NxNetLocalIP];
        // An empty local address takes the machine's first IPv4 address, if it has one.
        if (localIp.empty() && !ipv4.empty()) {
            localIp = ipv4.front();
        }
        for (const int column : {NxNetLocalPort, NxNetRemPort, NxNetClients}) {
            // Any cell whose number reads as zero is normalised to the text "0".
            if (TextToInt(cells[column]) == 0) {
                cells[column].assign(1, '0'); // not = "0": GCC 12 warns wrongly of overlapping copies there
            }
        }
        // A zero id gets the next counter value, and larger ids raise the counter. With stored ids
        // 3, none and 5, the rows end up with 3, 4 and 5, and LastChannelId is 5.
        const std::int32_t id = TextToInt(cells[NxNetPXId]);
        if (id == 0) {
            cells[NxNetPXId] = std::to_string(++LastChannelId);
        } else if (id > LastChannelId) {
            LastChannelId = id;
        }
        // Each channel's counter comes from its NET<id> section and defaults to "1".
        cells[NxNetNextSerial] = ini.ReadString(NetSection(cells[NxNetPXId]), "NextSerial", "1");
        model->AddRow(std::move(cells));
    }
    // An empty table still gets one default channel row.
    if (model->rowCount() == 0) {
        AddNetworkRow();
    }
}

// Serial rows come from the ports enumerated now; stored settings are merged only into ports that
// are present. Stored rows for other ports are dropped.
void TFormSettings::ReadSerialRows(const TIniFile& ini)
{
    TGridModel* model = GridSerial->Model();
    const QStringList& dataTypes = model->Column(NxComData).choices;
    EnumSerialPorts(*places_.SerialPortList, true);
    for (const TSerialPort& port : *places_.SerialPortList) {
        // An inactive port is marked, so a removed port described as "USB Serial" on device
        // "ttyUSB0" with no location shows "REMOVED - USB Serial, ttyUSB0".
        std::string hardware = port.Active ? "" : "REMOVED - ";
        hardware += port.Description;
        if (!port.DeviceName.empty()) {
            hardware += ", " + port.DeviceName;
        }
        if (!port.Location.empty()) {
            hardware += ", " + port.Location;
        }
        GridSerial->SelectRow(model->AddRow({"", port.PortName, "False", "9600",
                                             dataTypes.isEmpty() ? std::string() : Text(dataTypes.front()),
                                             std::string(HowOftenNames[0]), "1", "1", hardware}));
    }
    if (ComPortTableText.empty() || model->rowCount() == 0) {
        return;
    }
    // Each stored row is matched by exact port name to the first grid row with that name. Its
    // first ComStoredColumns cells overwrite the defaults, and its counter is read from a section
    // named after the port.
    for (const StringArray& cells : ReadTableText(ComPortTableText, ComStoredColumns)) {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->Cell(NxComPort, row) != cells[NxComPort]) {
                continue;
            }
            for (int column = 0; column < ComStoredColumns; ++column) {
                model->SetCell(column, row, cells[static_cast<std::size_t>(column)]);
            }
            model->SetCell(NxComNextSerial, row, ini.ReadString(cells[NxComPort], "NextSerial", "1"));
            break;
        }
    }
}

// Only the first columns cells of each row are stored, trimmed at both ends as the reserved-byte
// check expects. Later columns, such as counters, stay out of the table text.
std::string TFormSettings::TableText(const TSettingsGrid* grid, int columns)
{
    std::vector<StringArray> rows;
    const TGridModel* model = grid->Model();
    for (int row = 0; row < model->rowCount(); ++row) {
        StringArray& cells = rows.emplace_back();
        for (int column = 0; column < columns; ++column) {
            cells.push_back(TrimBlanksAndControls(model->Cell(column, row)));
        }
    }
    return WriteTableText(rows);
}

void TFormSettings::TablesWrite()
{
    TIniFile ini(places_.IniFile);
    DataTypeTableText = TableText(GridDataType, DataColumnCount);
    NetworkTableText = TableText(GridNetwork, NetColumnCount);
    const TGridModel* network = GridNetwork->Model();
    for (int row = 0; row < network->rowCount(); ++row) {
        // Rows without an id have no counter section to write.
        if (!network->Cell(NxNetPXId, row).empty()) {
            ini.WriteString(NetSection(network->Cell(NxNetPXId, row)), "NextSerial",
                            network->Cell(NxNetNextSerial, row));
        }
    }
    ComPortTableText = TableText(GridSerial, ComStoredColumns);
    const TGridModel* serial = GridSerial->Model();
    for (int row = 0; row < serial->rowCount(); ++row) {
        // Serial counters go to a section named after each port, for every grid row.
        ini.WriteString(serial->Cell(NxComPort, row), "NextSerial", serial->Cell(NxComNextSerial, row));
    }
    // Stores the table texts just rebuilt, then saves the file and turns Apply off until the next
    // change.
    WriteSettings(ini);
    ini.UpdateFile();
    doApply->setEnabled(false);
}

void TFormSettings::WriteSettings(TIniFile& ini)
{
    for (const TOptionKey& option : OptionKeys()) {
        std::string value;
        std::visit([&](auto holder) {
            using T = decltype(holder);
            if constexpr (std::is_same_v<T, QCheckBox*>) {
                value = BoolText(holder->isChecked());
            } else if constexpr (std::is_same_v<T, QLineEdit*> || std::is_same_v<T, TFileEdit*>) {
                value = Text(holder->text());
            } else if constexpr (std::is_same_v<T, QSpinBox*>) {
                value = std::to_string(holder->value());
            } else if constexpr (std::is_same_v<T, QComboBox*>) {
                value = std::to_string(holder->currentIndex());
            } else if constexpr (std::is_same_v<T, TSecretEdit>) {
                // A blank edit with a stored secret that could not be opened writes the old sealed
                // text back, so that password is not lost. Otherwise the edit's text is sealed,
                // even when it is empty.
                value = holder.edit->text().isEmpty() && !unopenedPassword_.empty()
                            ? unopenedPassword_
                            : SealSecretSetting(places_.IniFile, Text(holder.edit->text()));
            } else {
                value = *holder;
            }
        }, option.holder);
        ini.WriteString(OptionsSection, option.key, value);
    }
    WriteWindowPlace(ini, PlaceSection, *this);
}
