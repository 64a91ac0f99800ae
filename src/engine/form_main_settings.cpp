#include "engine/form_main.h"
#include "engine/info_log.h"
#include "engine/nothing_to_send.h"
#include "engine/progress_rows.h"
#include "engine/release.h"
#include "platform/code_page.h"
#include "platform/desktop/help.h"
#include "platform/desktop/screen.h"
#include "settings/form_settings.h"
#include "settings/ini_file.h"
#include "settings/secret_setting.h"
#include "settings/window_place.h"

#include <QPushButton>
#include <QStringList>
#include <iostream>

void TFormMain::LoadSettings()
{
    doStart->setEnabled(false);
    const TIniFile ini(IniFile());
    Settings = ReadEngineSettings(ini, FormatSettings().DecimalSeparator);
    infoLog_->SetFileOptions(Settings.LogFileEnabled_Checked, Settings.LogFileDir_Text, &WorkingFolder.Held);
    if (!Settings.PasswordError.empty()) {
        AddInfoLog(0, lkLongTime, Settings.PasswordError);
    }

    ReadWindowPlace(ini, MainSection, *this);
}

void TFormMain::LoadChannels()
{
    // The line names the file it goes to; a failed opening switches file logging off, and says so.
    infoLog_->OpenFile(Now());
    if (infoLog_->FileEnabled()) {
        AddInfoLog(0, lkLongTime, "Logging to file: " + infoLog_->LogFileName());
    }
    const TIniFile ini(IniFile());
    const std::string readFailure = SettingsReadFailureText(ini);
    if (!readFailure.empty()) {
        AddInfoLog(0, lkLongTime, readFailure);
    }
    // Its letters above 127 show as two or three others, and some of their bytes end a table's cell or row.
    if (ini.WrittenInUtf8()) {
        AddInfoLog(0, lkLongTime, "Settings File " + ini.FileName() + " Is in UTF-8, Read as Windows-1252");
    }
    // Said here, with what the channels replace, so that at start-up they follow the start-up report.
    for (const std::string& replaced : Settings.ReplacedValues) {
        AddInfoLog(0, lkLongTime, replaced);
    }
    EnumSerialPorts(SerialPortList, true);
    const bool loaded = LoadChannelTables(ini, SerialPortList, ProgDir, Tables,
                                          [this](std::int32_t channel, const std::string& message) {
                                              AddInfoLog(channel, lkLongTime, message);
                                          });
    if (loaded) {
        doStart->setEnabled(true);
    }
    TellWhyNothingCanSend(NothingToSendText(ini, Tables));
    ShowChannelRows();
}

// The log may be read by nobody: file logging is off by default, or its setting was not read, and the
// service's memo is not fed. So what keeps the run from sending goes to standard error (the service's
// journal) as well, once for as long as it stays the same.
void TFormMain::TellWhyNothingCanSend(const std::string& text)
{
    if (!text.empty() && text != nothingToSendTold_) {
        std::cerr << ProgramName << ": " << text << std::endl;
    }
    nothingToSendTold_ = text;
}

void TFormMain::ShowChannelRows()
{
    if (ServiceMode) {
        return;
    }
    QStringList captions;
    captions.reserve(Tables.TotChannels);
    for (std::int32_t i = 1; i <= Tables.TotChannels; ++i) {
        captions.append(AnsiToQString(Tables.ChannelInfos[i].ChanName));
    }
    ProgressRows->ResetRows(captions);
}

void TFormMain::SaveState()
{
    TIniFile ini(IniFile());
    // A window that nobody saw (the service's, or one without a display) has no place worth keeping: the
    // stored place stays as it was.
    if (!ServiceMode && WindowsOnScreen()) {
        WriteWindowPlace(ini, MainSection, *this);
    }
    for (std::int32_t i = 1; i <= Tables.TotChannels; ++i) {
        const TChannelInfo& channel = Tables.ChannelInfos[i];
        if (!channel.ChanId.empty()) {
            ini.WriteInteger(channel.ChanId, "NextSerial", channel.NextSerialNr);
            ini.WriteInteger(channel.ChanId, "NextSessionId", channel.NextSessionNr);
        }
    }
    // A password that cannot be sealed stays as it was typed rather than cost the counters their save.
    std::string sealError;
    if (!SealSecretTypedInTheClear(ini, MainSection, SslPasswordKey, sealError)) {
        AddInfoLog(0, lkLongTime, "Private Key Password Not Sealed - " + sealError);
    }
    ini.UpdateFile();
}

void TFormMain::doSetingsClick()
{
    TFormSettings settings(TSettingsPlaces{IniFile(), CertDirIn(WorkingFolder.Held.Name()),
                                           ProgDir + "/" + HelpFileName, &SerialPortList},
                           this);
    settings.move(pos());
    settingsWindow_ = &settings;
    const int result = settings.exec();
    settingsWindow_ = nullptr;
    // A window closed meanwhile ends the program: nothing is to be reloaded.
    if (result == QDialog::Accepted && !formClosed_) {
        AddInfoLog(0, lkLongTime, "Reloading Settings");
        LoadSettings();
        LoadChannels();
    }
}
