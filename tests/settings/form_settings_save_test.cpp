/*
 * Tests what Apply, OK, Cancel, Escape and the close box do with the settings window and its file.
 * The cases check the exact text written, keys kept that the window does not know, sealing of the
 * SSL key password, modal results and abandon questions. They also check refusals for a bad log
 * folder, a key file open to others, a full disk and a write-protected file. Values parses saved
 * text into a map so checks can look up one key. TSmallFileSystem and BecomeUnprivileged make real
 * disk and permission failures.
 */
#include "form_settings_fixture.h"
#include "helpers/general.h"
#include "helpers/table_text.h"
#include "settings/file_edit.h"
#include "settings/ini_file.h"
#include "settings/secret_setting.h"
#include "settings/settings_columns.h"
#include "small_file_system.h"
#include "unprivileged_user.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sys/stat.h>

namespace {

// Every key of every section, by section and key.
std::map<std::string, std::string> Values(const std::string& text)
{
    // Keys are prefixed by their whole section line, brackets included, as in [FormMain]Top; keys
    // before any section get an empty prefix, and a later duplicate overwrites an earlier one.
    std::map<std::string, std::string> values;
    std::string section;
    for (const std::string& line : SplitTextLines(text)) {
        if (!line.empty() && line.front() == '[') {
            section = line;
        } else if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            // Lines without = (comments, blanks) are skipped; the value is everything after the
            // first =, so it may itself hold =.
            values[section + line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

} // namespace

TEST_F(FormSettingsTest, ApplyWritesEveryKeyInOrderAndKeepsWhatItDoesNotKnow)
{
    AddTwoPorts();
    // The comment, the unknown key and the foreign section must all survive the save.
    WriteIni("; a comment\r\n[FormMain]\r\nTop=10\r\nUnknownKey=kept\r\n[Other]\r\nKeep=me\r\n");
    TFormSettings& settings = Open();
    settings.NetworkSslPassword->setText(QStringLiteral("s3cret pass"));
    // Blanks around a data-type text are trimmed on save, as the expected table below shows.
    ASSERT_TRUE(Edit(settings.GridDataType, NxDataText, 0, "  padded line \t"));
    ASSERT_TRUE(Edit(settings.GridSerial, NxComNextSerial, 0, "5"));
    // The leading blank survives in the [NET1] section but not in the Network table.
    ASSERT_TRUE(Edit(settings.GridNetwork, NxNetNextSerial, 0, " 8"));
    // After Apply, Apply goes off, OK stays on and SettingsApplied records that a save happened.
    settings.doApplyClick();
    EXPECT_FALSE(settings.doApply->isEnabled());
    EXPECT_TRUE(settings.doOK->isEnabled());
    EXPECT_TRUE(settings.SettingsApplied);

    const std::string text = ReadIni();
    const std::string password = Values(text)["[FormMain]NetworkSslPassword_Text"];
    // The password is stored sealed, starting enc:, and its clear text appears nowhere in the
    // file.
    EXPECT_EQ(password.rfind("enc:", 0), 0u);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);

    std::vector<StringArray> dataTypes = ReadTableText(DefaultDataTypeTable(), DataColumnCount);
    dataTypes[0][NxDataText] = "padded line";
    const std::string certs = Path("certs");
    // The kept lines come first in [FormMain], then the known keys in a fixed order and the three
    // tables. [Other] stays in place, followed by one section per network id and per port holding
    // its NextSerial, then [SettingsMain] with the window's position and size.
    const std::string expected =
        "; a comment\r\n[FormMain]\r\nTop=10\r\nUnknownKey=kept\r\nAutoStart_Checked=False\r\nSerialDSR_Checked=False\r\n"
        "LogFileEnabled_Checked=False\r\nLogFileConn_Checked=False\r\nLogFileDir_Text=\r\n"
        "NetworkNoPing_Checked=False\r\nNetworkIpv6_Checked=False\r\n"
        "NetworkSslCert_Text=" + certs + "/dravn-cert.pem\r\nNetworkSslCAChain_Text=\r\n"
        "NetworkSslPrvKey_Text=" + certs + "/dravon-prvkey.pem\r\nNetworkAttempts_Value=20\r\n"
        "NetworkWaitSecs_Value=30\r\nNetworkKeepAliveSecs_Value=60\r\n"
        "HttpUserAgent_Text=Mozilla/5.0 (Windows NT; Pylfex5) \r\nNetworkNewSess_Value=20\r\n"
        "NetworkGapMin_Value=5\r\nNetworkGapMax_Value=60\r\nNetworkSslCliSecurity_ItemIndex=9\r\n"
        "NetworkSslDomainName_Text=" + QString::fromStdString(LocalComputerName()).toLower().toStdString() + "\r\n"
        "NetworkSslPassword_Text=" + password + "\r\nNetworkSslSecLevel_ItemIndex=5\r\n"
        "NetworkSslCliCertAuth_Text=\r\n"
        "DataType=" + WriteTableText(dataTypes) + "\r\n"
        "ComPort=" + WriteTableText({{"", ports[0].PortName, "False", "9600", "Text Line", "Each Second", "1", "5"},
                                     {"", ports[1].PortName, "False", "9600", "Text Line", "Each Second", "1", "1"}}) +
        "\r\n"
        "Network=" + WriteTableText({{"Pylfex Data", "UDP Client", "False", "0.0.0.0", "0", "Any IPv4", "False",
                                      "?.?.?.?", "0", "1", "0", "Text Line", "Each Second", "1", "8", "", "1"}}) +
        "\r\n"
        "[Other]\r\nKeep=me\r\n\r\n"
        "[NET1]\r\nNextSerial= 8\r\n\r\n"
        "[" + ports[0].PortName + "]\r\nNextSerial=5\r\n\r\n"
        "[" + ports[1].PortName + "]\r\nNextSerial=1\r\n\r\n"
        "[SettingsMain]\r\nTop=" + std::to_string(settings.pos().y()) + "\r\nLeft=" +
        std::to_string(settings.pos().x()) + "\r\nWidth=926\r\nHeight=584\r\n\r\n";
    EXPECT_EQ(text, expected);

    TFormSettings& again = Open();
    // Reopening unseals the password and reads back both edited serials.
    EXPECT_EQ(again.NetworkSslPassword->text(), "s3cret pass");
    EXPECT_EQ(again.GridSerial->Model()->Cell(NxComNextSerial, 0), "5");
    EXPECT_EQ(again.GridNetwork->Model()->Cell(NxNetNextSerial, 0), "8");
    // The user agent was written with its trailing blank but reads back without it.
    EXPECT_EQ(again.HttpUserAgent->text(), "Mozilla/5.0 (Windows NT; Pylfex5)");
}

TEST_F(FormSettingsTest, APasswordStoredInTheClearIsSealedOnTheNextSave)
{
    // An item index of 99 is out of range; it is read as no selection and written back as -1.
    WriteIni("[FormMain]\r\nNetworkSslPassword_Text=typed clear\r\nNetworkSslSecLevel_ItemIndex=99\r\n");
    TFormSettings& settings = Open();
    EXPECT_EQ(settings.NetworkSslPassword->text(), "typed clear");
    // Changed marks the window as edited, so Apply writes even without any other edit.
    settings.Changed();
    settings.doApplyClick();
    const std::string text = ReadIni();
    EXPECT_EQ(text.find("typed clear"), std::string::npos);
    EXPECT_EQ(Values(text)["[FormMain]NetworkSslSecLevel_ItemIndex"], "-1");
    EXPECT_EQ(Open().NetworkSslPassword->text(), "typed clear");
}

TEST_F(FormSettingsTest, ASealedPasswordWithoutItsKeyIsKeptUntilANewOneIsTyped)
{
    // A sealed value whose key file is absent cannot be opened: the field stays empty, and the
    // status line says so.
    WriteIni("[FormMain]\r\nNetworkSslPassword_Text=enc:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n");
    TFormSettings& settings = Open();
    EXPECT_EQ(settings.NetworkSslPassword->text(), "");
    EXPECT_EQ(StatusText().rfind("Private Key Password Not Read - ", 0), 0u);
    settings.Changed();
    settings.doApplyClick();
    // Saving without a new password writes the sealed text back exactly as read.
    EXPECT_EQ(Values(ReadIni())["[FormMain]NetworkSslPassword_Text"], "enc:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
}

TEST_F(FormSettingsTest, ModalResultFollowsApplyOkCancelAndTheCloseBox)
{
    enum TStep
    {
        Change,
        NoPingOnly,
        Apply,
        Ok,
        Cancel,
        Escape,
        CloseBox,
        AnswerNo,
        AnswerYes
    };
    // open is whether the window is still shown at the end, result the dialog result once closed,
    // questions the abandon prompts asked, and written whether the settings file exists.
    const struct
    {
        const char* name;
        std::vector<TStep> steps;
        bool open;
        int result;
        int questions;
        bool written;
    } cases[] = {
        {"cancel unchanged", {Cancel}, false, QDialog::Rejected, 0, false},
        {"close unchanged", {CloseBox}, false, QDialog::Rejected, 0, false},
        {"ping only, then close", {NoPingOnly, CloseBox}, false, QDialog::Rejected, 0, false},
        {"ok unchanged", {Ok}, false, QDialog::Accepted, 0, false},
        {"ok after change", {Change, Ok}, false, QDialog::Accepted, 0, true},
        {"ok after apply", {Change, Apply, Ok}, false, QDialog::Accepted, 0, true},
        {"cancel after apply", {Change, Apply, Cancel}, false, QDialog::Accepted, 1, true},
        {"escape after apply, no", {Change, Apply, AnswerNo, Escape}, true, QDialog::Rejected, 1, true},
        {"cancel after change", {Change, Cancel}, false, QDialog::Rejected, 1, false},
        {"close after change, no", {Change, AnswerNo, CloseBox}, true, QDialog::Rejected, 1, false},
        {"close after change, no, yes", {Change, AnswerNo, CloseBox, AnswerYes, CloseBox}, false,
         QDialog::Rejected, 2, false},
        {"close after apply", {Change, Apply, CloseBox}, false, QDialog::Accepted, 0, true},
    };
    for (const auto& c : cases) {
        // Each case starts with no file, no questions counted and a yes answer.
        QFile::remove(QString::fromStdString(iniName));
        questions = 0;
        answerYes = true;
        TFormSettings& settings = Open();
        // -1 is no dialog result, so a close that leaves the result unset fails the check.
        settings.setResult(-1);
        settings.show();
        for (const TStep step : c.steps) {
            switch (step) {
            case Change:
                settings.AutoStart->click();
                break;
            case NoPingOnly:
                settings.NetworkNoPing->click();
                // Toggling NoPing alone does not turn OK on, and closing after it asks nothing.
                EXPECT_FALSE(settings.doOK->isEnabled()) << c.name;
                break;
            case Apply:
                settings.doApply->click();
                break;
            case Ok:
                settings.doOKClick();
                break;
            case Cancel:
                settings.doCancel->click();
                break;
            case Escape: {
                // Escape is sent as a key press to the window, as from the keyboard.
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(&settings, &escape);
                break;
            }
            case CloseBox:
                settings.close();
                break;
            case AnswerNo:
                answerYes = false;
                break;
            case AnswerYes:
                answerYes = true;
                break;
            }
        }
        EXPECT_EQ(settings.isVisible(), c.open) << c.name;
        if (!c.open) {
            EXPECT_EQ(settings.result(), c.result) << c.name;
            // When a question was asked, OK must be off at the end.
            EXPECT_FALSE(settings.doOK->isEnabled() && c.questions > 0) << c.name;
        }
        EXPECT_EQ(questions, c.questions) << c.name;
        EXPECT_EQ(QFile::exists(QString::fromStdString(iniName)), c.written) << c.name;
    }
}

TEST_F(FormSettingsTest, AnUnusableLogFolderStopsTheSaveOnTheGeneralPage)
{
    TFormSettings& settings = Open();
    settings.show();
    // Started on another page so the test can see the failed save switch to General.
    settings.NxPageControl->setCurrentWidget(settings.SheetNetworkChannels);
    settings.LogFileEnabled->click();
    // A relative folder is refused: the window stays open, Apply stays on and nothing is written.
    settings.LogFileDir->setText(QStringLiteral("logs"));
    settings.doOKClick();
    EXPECT_EQ(StatusText(), "Invalid Log Directory - No Path or Drive Specified");
    EXPECT_EQ(settings.NxPageControl->currentWidget(), settings.SheetGeneral);
    EXPECT_TRUE(settings.isVisible());
    EXPECT_TRUE(settings.doApply->isEnabled());
    EXPECT_FALSE(settings.SettingsApplied);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(iniName)));

    // An absolute folder that does not exist yet is made when OK saves.
    settings.LogFileDir->setText(dir.filePath("new/logs"));
    settings.doOKClick();
    EXPECT_FALSE(settings.isVisible());
    EXPECT_EQ(settings.result(), QDialog::Accepted);
    EXPECT_TRUE(QDir(dir.filePath("new/logs")).exists());
}

TEST_F(FormSettingsTest, TheExampleSettingsComeBackUnchangedFromASaveWithoutEdits)
{
    QFile example(QStringLiteral(PYLFEX5_EXAMPLES_DIR "/pylfex5.ini"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    // @WORKDIR@ is replaced with the test folder so the example's paths point into it.
    const std::string original = example.readAll().replace("@WORKDIR@", dir.path().toUtf8()).toStdString();
    WriteIni(original);
    TFormSettings& settings = Open();
    settings.Changed();
    settings.doApplyClick();
    ASSERT_FALSE(settings.doApply->isEnabled());

    const std::map<std::string, std::string> before = Values(original);
    const std::map<std::string, std::string> after = Values(ReadIni());
    ASSERT_FALSE(before.empty());
    // Every key of the example must come back with the same value; keys the save adds are allowed.
    for (const auto& [key, value] : before) {
        ASSERT_TRUE(after.count(key)) << key;
        EXPECT_EQ(after.at(key), value) << key;
    }
}

TEST_F(FormSettingsTest, HelpWithoutItsPageSaysSoOnTheStatusBar)
{
    TFormSettings& settings = Open();
    settings.doHelp->click();
    // No help page exists in the test folder, so the status line names the path looked for.
    EXPECT_EQ(StatusText(), "Help File Not Found: " + Path("pylfex5.html"));
}

TEST_F(FormSettingsTest, AKeyFileOpenToOthersIsNamedOnTheStatusBarAndStopsTheSave)
{
    TFormSettings& settings = Open();
    settings.NetworkSslPassword->setText(QStringLiteral("s3cret"));
    settings.doApplyClick();
    ASSERT_FALSE(settings.doApply->isEnabled());
    // The Apply with a password made the key file SecretKeyFileName names; chmod 0644 then opens
    // it to other users.
    const std::string keyName = SecretKeyFileName(iniName);
    ASSERT_EQ(::chmod(keyName.c_str(), 0644), 0);
    const std::string refusal =
        "Key File " + keyName + " is Open to Other Users (Mode 0644) - Allow Its Owner Only (Mode 0600)";

    TFormSettings& again = Open();
    // The open key file is refused both on reading and on saving, with the same reason.
    EXPECT_EQ(StatusText(), "Private Key Password Not Read - " + refusal);
    EXPECT_EQ(again.NetworkSslPassword->text(), "");
    again.NetworkSslPassword->setText(QStringLiteral("new one"));
    again.doApplyClick();
    EXPECT_EQ(StatusText(), "Failed to Save Settings - " + refusal);
    EXPECT_TRUE(again.doApply->isEnabled());
    // The new password is not written when the key file is refused.
    EXPECT_EQ(ReadIni().find("new one"), std::string::npos);
}

// A real full disk: the save fails, says why, and leaves the file as it was; the window stays open.
TEST_F(FormSettingsTest, ASaveOnAFullDiskKeepsTheSettingsFileAndTheWindowOpen)
{
    TSmallFileSystem disk;
    // An empty text means the small file system was mounted; otherwise the test stops.
    ASSERT_EQ(disk.Mount(64), "") << "the test needs a real full file system and cannot make one";
    iniName = disk.Path() + "/pylfex5.ini";
    TFormSettings& settings = Open();
    settings.show();
    settings.Changed();
    settings.doApplyClick();
    // A first save succeeds while space remains, giving the text the failed save must keep.
    ASSERT_FALSE(settings.doApply->isEnabled());
    const std::string saved = ReadIni();
    ASSERT_NE(saved.find("AutoStart_Checked=False"), std::string::npos);

    settings.AutoStart->click();
    // Fill uses up the free space, so the next save fails with ENOSPC, shown as [28].
    ASSERT_EQ(disk.Fill(), "");
    settings.doOKClick();
    EXPECT_EQ(StatusText(),
              "Failed to Save Settings - Failed to write " + iniName + " - No space left on device [28]");
    EXPECT_TRUE(settings.isVisible());
    EXPECT_TRUE(settings.doApply->isEnabled());
    EXPECT_EQ(ReadIni(), saved);
    // Only FILLER and the settings file remain, so the failed save left no temporary file.
    EXPECT_EQ(QDir(QString::fromStdString(disk.Path())).entryList(QDir::Files | QDir::Hidden),
              QStringList({"FILLER", "pylfex5.ini"}));
}

// A settings file that its user has write-protected stays as it is; the window says why and stays open.
// Run in a process of its own as a user that file modes bind.
TEST_F(FormSettingsTest, AWriteProtectedSettingsFileIsRefused)
{
    // The threadsafe style runs the death test in a fresh run of the test binary instead of a
    // plain fork of this threaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteIni("[FormMain]\r\nAutoStart_Checked=False\r\n");
    // Mode 0444 makes the file read-only; root ignores modes, so the save runs as an unprivileged
    // user.
    ASSERT_EQ(::chmod(iniName.c_str(), 0444), 0);
    const auto applyAsUnprivileged = [this] {
        // An empty text means the switch worked; otherwise it holds what went wrong and is
        // reported with the later mismatches.
        std::string mismatch = BecomeUnprivileged(dir.path().toStdString());
        if (mismatch.empty()) {
            TFormSettings& settings = Open();
            settings.AutoStart->click();
            settings.doApplyClick();
            if (StatusText() !=
                "Failed to Save Settings - Failed to write " + iniName + " - Permission denied [13]") {
                mismatch += "status: " + StatusText() + "\n";
            }
            if (!settings.doApply->isEnabled()) {
                mismatch += "Apply went off\n";
            }
            if (ReadIni() != "[FormMain]\r\nAutoStart_Checked=False\r\n") {
                mismatch += "the file changed\n";
            }
        }
        // Mismatches go to stderr so they show in the test's output.
        std::fputs(mismatch.c_str(), stderr);
        std::fflush(stderr);
        // _Exit skips atexit handlers and static destructors, so the child ends with just the code
        // chosen here.
        std::_Exit(mismatch.empty() ? 0 : 1);
    };
    // Passes only if the child exits with 0; the empty pattern accepts any stderr.
    EXPECT_EXIT(applyAsUnprivileged(), ::testing::ExitedWithCode(0), "");
}
