#pragma once

#include "helpers/serial_ports.h"
#include "platform/file_at.h"

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TSpinEdit;
class QStatusBar;
class QTabWidget;
class QToolButton;
class TFileEdit;
class TGridModel;
class TGridPage;
class TSettingsGrid;
class TIniFile;

// What the settings window needs of the program that opens it.
struct TSettingsPlaces
{
    TFileAt IniFile;
    std::string CertDir;  // ends with "/"
    std::string HelpFile; // the help page
    TSerialPorts* SerialPortList = nullptr; // the engine's port list, refilled when the window reads
};

// The modal settings window: data types, network and serial channels, general and network options, all
// read from the settings file when the window is made and written on Apply and OK. Its result is Accepted
// once an Apply has saved the settings, else Rejected.
class TFormSettings : public QDialog
{
    Q_OBJECT

public:
    explicit TFormSettings(TSettingsPlaces places, QWidget* parent = nullptr);
    ~TFormSettings() override;

    // Settings file. TablesWrite writes the tables, the channel sections and, through WriteSettings, the
    // options in one rewrite of the file, so that a failed save leaves the old file whole.
    void ReadSettings();
    void TablesRead();
    void TablesWrite();
    void WriteSettings(TIniFile& ini);

    // Grids.
    void SetLocalIPs();
    void LoadDataMenus();
    void NxPageControlChange();
    void DataButtonMoveUpClick();
    void DataButtonMoveDownClick();
    void DataButtonAddRowClick();
    void DataButtonDelRowClick();
    void DataButtonCopyRowClick();
    void NetButtonMoveUpClick();
    void NetButtonMoveDownClick();
    void NetButtonAddRowClick();
    void NetButtonDelRowClick();
    void NetButtonCopyRowClick();
    void GridDataTypeEditAccept(int column, int row, const std::string& value, bool& accept);
    void GridNetworkEditAccept(int column, int row, const std::string& value, bool& accept);
    void GridSerialEditAccept(int column, int row, const std::string& value, bool& accept);
    void NxDataTextButtonClick();

    // Window.
    void Changed();
    void NetworkIpv6Click();
    void doApplyClick();
    void doOKClick();
    void doCancelClick();
    void doHelpClick();
    // Closes the window without asking, as when the program must end; true when changes were left unsaved,
    // which are abandoned.
    bool CloseAbandoningChanges();

    // Commits every open cell editor of the three grids through its cell check, and ends the typing in
    // the spin edits. False when a cell check refused a text. Apply, OK, a page change and the row buttons
    // run it before they act; all but the page change stop on a refusal, so that its message is seen.
    bool CommitEdits();

    // Controls, named as in the design.
    QTabWidget* NxPageControl = nullptr;
    QWidget* SheetDataTypes = nullptr;
    QWidget* SheetNetworkChannels = nullptr;
    QWidget* SheetSerialChannels = nullptr;
    QWidget* SheetGeneral = nullptr;
    QWidget* SheetNetworkOptions = nullptr;
    TSettingsGrid* GridDataType = nullptr;
    TSettingsGrid* GridNetwork = nullptr;
    TSettingsGrid* GridSerial = nullptr;
    TGridPage* DataPage = nullptr;
    TGridPage* NetPage = nullptr;
    QCheckBox* AutoStart = nullptr;
    QCheckBox* NetworkIpv6 = nullptr;
    QCheckBox* NetworkNoPing = nullptr;
    QLineEdit* HttpUserAgent = nullptr;
    QCheckBox* LogFileEnabled = nullptr;
    QCheckBox* LogFileConn = nullptr;
    TFileEdit* LogFileDir = nullptr;
    QCheckBox* SerialDSR = nullptr;
    TSpinEdit* NetworkAttempts = nullptr;
    TSpinEdit* NetworkNewSess = nullptr;
    TSpinEdit* NetworkWaitSecs = nullptr;
    TSpinEdit* NetworkKeepAliveSecs = nullptr;
    TSpinEdit* NetworkGapMin = nullptr;
    TSpinEdit* NetworkGapMax = nullptr;
    QComboBox* NetworkSslCliSecurity = nullptr;
    TFileEdit* NetworkSslCliCertAuth = nullptr;
    TFileEdit* NetworkSslCert = nullptr;
    TFileEdit* NetworkSslPrvKey = nullptr;
    QLineEdit* NetworkSslPassword = nullptr;
    QLineEdit* NetworkSslDomainName = nullptr;
    TFileEdit* NetworkSslCAChain = nullptr;
    QComboBox* NetworkSslSecLevel = nullptr;
    QPushButton* doOK = nullptr;
    QPushButton* doApply = nullptr;
    QPushButton* doCancel = nullptr;
    QPushButton* doHelp = nullptr;
    QStatusBar* Status = nullptr;

    // File data between reading and writing.
    std::string DataTypeTableText;
    std::string NetworkTableText;
    std::string ComPortTableText;
    std::int32_t LastChannelId = 0;
    bool SettingsApplied = false;

    // The sound of a refused value or action; tests count it.
    std::function<void()> Beep;
    // Asks "Confirm Abandon Settings Changes"; true for Yes.
    std::function<bool()> ConfirmAbandon;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreatePages();
    QWidget* CreateGeneralPage();
    QWidget* CreateNetworkOptionsPage();
    void CreateGridPages();
    void ConnectChanges();
    void CompleteCertNames();
    bool AbandonChanges();
    void Refuse(bool& accept, const char* message);
    bool RefuseReserved(const std::string& value, bool& accept);
    void ShowStatus(const std::string& text);

    // The same row actions serve the data-type and network grids.
    void MoveSelectedRow(TSettingsGrid* grid, int step);
    void DeleteSelectedRow(TSettingsGrid* grid);
    int CopySelectedRow(TSettingsGrid* grid);
    void AddNetworkRow();
    std::string NextChannelId();

    struct TOptionKey;
    std::vector<TOptionKey> OptionKeys();
    std::vector<TSpinEdit*> SpinEdits() const;
    void ReadPassword(QLineEdit* edit, const std::string& stored);
    void ReadNetworkRows(const TIniFile& ini);
    void ReadSerialRows(const TIniFile& ini);
    static std::string TableText(const TSettingsGrid* grid, int columns);

    TSettingsPlaces places_;
    // A sealed password that could not be opened is written back as it was, unless a new one is typed.
    std::string unopenedPassword_;
};
