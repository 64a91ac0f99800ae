/*
 * Tests TIniFile, a reader and writer of settings files. Each test builds a file in the fixture's
 * temporary folder and then either reads it through ReadString, ReadBool, ReadInteger and
 * ReadFloat, or changes values with the Write methods, calls UpdateFile and compares the bytes on
 * disk. The save tests check that lines a save does not change are kept, that new keys and
 * sections go in fixed places, and that a failed step leaves the old file and no extra file.
 * Permission cases run in a death-test child that drops to an unprivileged user, so the parent
 * keeps its rights and reads the result as an exit code.
 */
#include "failing_file_writes.h"
#include "settings/ini_file.h"
#include "unprivileged_user.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

// The only state is dir. Every helper path lies inside it, and it is removed together with the
// fixture.
class IniFileTest : public ::testing::Test
{
protected:
    std::string PathOf(const char* name) const { return dir.filePath(name).toStdString(); }

    // Opening with WriteOnly creates or truncates the file, and without the Text flag the bytes go
    // out unchanged, so tests control every CR and LF. With the default name, each call in a loop
    // overwrites the same file. Returns the full path.
    std::string Write(const std::string& text, const char* name = "pylfex5.ini") const
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return PathOf(name);
    }

    // Reads the whole file as raw bytes, so line ends and a leading byte-order mark compare
    // exactly.
    std::string Contents(const std::string& path) const
    {
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }

    // Saves the counter 9 into the file; the error the save raised, or "(no error)".
    static std::string SaveCounterError(const std::string& path)
    {
        TIniFile ini(path);
        ini.WriteInteger("NET1", "NextSerial", 9);
        try {
            ini.UpdateFile();
        } catch (const EIniFileError& failure) {
            return failure.Message();
        }
        return "(no error)";
    }

    // Saves a changed counter into a file of the mode given as a user that modes bind, in a process of
    // its own; what differs from the refusal expected and a file left as it was, or nothing.
    std::string SaveAsUnprivileged(mode_t mode, const std::string& reason) const
    {
        // The mode is set while the process still has the rights it started with, before
        // BecomeUnprivileged changes the user.
        const std::string path = Write("[FormMain]\r\nTop=1\r\n[NET1]\r\nNextSerial=5\r\n");
        if (::chmod(path.c_str(), mode) != 0) {
            return "cannot set the mode";
        }
        // BecomeUnprivileged returns an empty string on success and a reason otherwise. That
        // reason is passed on as the mismatch, so the child exits with 1 and the reason shows in
        // the report.
        const std::string refusal = BecomeUnprivileged(dir.path().toStdString());
        if (!refusal.empty()) {
            return refusal;
        }
        // Taken after the user change and before the save, so only the save itself can alter what
        // is compared below.
        struct stat before = {};
        ::stat(path.c_str(), &before);
        const std::string error = SaveCounterError(path);
        std::string mismatch;
        // For mode 0444, for example, the expected text is "Failed to write <path> - Permission
        // denied [13]".
        if (error != "Failed to write " + path + " - " + reason) {
            mismatch += "error: " + error + "\n";
        }
        struct stat after = {};
        ::stat(path.c_str(), &after);
        // Renaming a new file over the old one would change st_ino, and writing in place would
        // change the size or the modification time, down to nanoseconds. Either one counts as a
        // mismatch.
        if (after.st_ino != before.st_ino || after.st_size != before.st_size ||
            after.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
            after.st_mtim.tv_sec != before.st_mtim.tv_sec) {
            mismatch += "the file was replaced or written\n";
        }
        // Hidden files are listed too, so a temporary file left beside the settings shows up even
        // if its name starts with a dot.
        const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        if (files != QStringList({"pylfex5.ini"})) {
            mismatch += "files: " + files.join(' ').toStdString() + "\n";
        }
        return mismatch;
    }

    // Ends the death-test child with code 0 when the mismatch is empty and 1 otherwise. std::_Exit
    // runs no destructors or atexit handlers and does not flush stdio, so stderr is flushed by
    // hand first, or the mismatch text could be lost.
    [[noreturn]] static void ExitWith(const std::string& mismatch)
    {
        std::fputs(mismatch.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(mismatch.empty() ? 0 : 1);
    }

    QTemporaryDir dir;
};

// Traces: the line "  LogFileDir_Text =  /var/log/pylfex \t" gives a key and value trimmed of
// spaces and the tab. "Url=/a?b=c" splits at the first '=', so the value keeps "b=c". A lone CR
// after "[other]" ends that line. The first Key0 comes before any header and belongs to no
// section. Section and key names match ignoring case.
TEST_F(IniFileTest, ReadsStrippedValuesCaseInsensitivelyAndDropsNoise)
{
    const std::string path = Write("Key0=before any section\r\n"
                                   "  [ FormMain ]  \r\n"
                                   "; a comment=not a key\r\n"
                                   "\r\n"
                                   "  LogFileDir_Text =  /var/log/pylfex \t\r\n"
                                   "Url=/a?b=c\n"
                                   "Empty=\r\n"
                                   "garbage line without equals\r\n"
                                   "[other]\r"
                                   "Key0=second\r\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("formmain", "LOGFILEDIR_TEXT", "x"), "/var/log/pylfex");
    EXPECT_EQ(ini.ReadString("FormMain", "Url", "x"), "/a?b=c");
    EXPECT_EQ(ini.ReadString("FormMain", "Empty", "x"), "");
    EXPECT_EQ(ini.ReadString("FormMain", "Missing", "dflt"), "dflt");
    // A line starting with ';' is a comment, so the text before its '=' is no key.
    EXPECT_EQ(ini.ReadString("FormMain", "; a comment", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("FormMain", "Key0", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("Other", "Key0", "dflt"), "second");
    EXPECT_EQ(ini.ReadString("NoSuchSection", "Key0", "dflt"), "dflt");
}

// A missing file loads without error, and every reader returns the default it was given.
TEST_F(IniFileTest, MissingFileReadsAsDefaults)
{
    TIniFile ini(PathOf("absent.ini"));
    EXPECT_EQ(ini.ReadString("FormMain", "DataType", ""), "");
    EXPECT_FALSE(ini.ReadBool("FormMain", "AutoStart_Checked", false));
    EXPECT_EQ(ini.ReadInteger("NET1", "NextSerial", 1), 1);
    EXPECT_EQ(ini.ReadFloat("FormMain", "NetworkAttempts_Value", 20, '.'), 20);
}

// With defaults true, -7 and 2.5, only the exact text "True" reads as true. Every other text,
// "true" and the empty value included, reads as false, not as the default. Integers accept a
// leading '+' or '-' but reject trailing letters and values beyond 32 bits: "9999999999" gives -7,
// while ReadFloat gives 9999999999.
TEST_F(IniFileTest, ValueFormsAndTheirDefaults)
{
    struct Case
    {
        const char* stored;
        bool asBool;
        std::int32_t asInteger;
        double asFloat;
    };
    // defaults used: bool true, integer -7, float 2.5
    const Case cases[] = {
        {"True", true, -7, 2.5},   {"true", false, -7, 2.5},
        {"False", false, -7, 2.5}, {"41", false, 41, 41},
        {"-12", false, -12, -12},  {"+3", false, 3, 3},
        {"12x", false, -7, 2.5},   {"", false, -7, 2.5},
        {"1.5", false, -7, 1.5},   {"9999999999", false, -7, 9999999999.0},
    };
    // Write replaces the same file on each pass, so each TIniFile sees only its own row.
    for (const Case& c : cases) {
        const std::string path = Write(std::string("[S]\r\nK=") + c.stored + "\r\n");
        TIniFile ini(path);
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(ini.ReadBool("S", "K", true), c.asBool);
        EXPECT_EQ(ini.ReadInteger("S", "K", -7), c.asInteger);
        EXPECT_EQ(ini.ReadFloat("S", "K", 2.5, '.'), c.asFloat);
    }
}

// ReadFloat parses with the separator it is given. "1,5" reads as 1.5 only with ','. "1.5" falls
// back to the default 9 when ',' is asked for, and "1,5" does the same with '.'.
TEST_F(IniFileTest, FloatFollowsTheLocaleDecimalSeparator)
{
    TIniFile ini(Write("[S]\r\nComma=1,5\r\nDot=1.5\r\n"));
    EXPECT_EQ(ini.ReadFloat("S", "Comma", 9, ','), 1.5);
    EXPECT_EQ(ini.ReadFloat("S", "Dot", 9, ','), 9);
    EXPECT_EQ(ini.ReadFloat("S", "Comma", 9, '.'), 9);
}

// People annotate their settings: a save rewrites only the lines of the values it changes, and every
// other line stays where it stands.
TEST_F(IniFileTest, ASaveKeepsCommentsAndLinesItDoesNotUnderstandInTheirPlaces)
{
    const std::string path = Write("; settings of the lab generator\r\n"
                                   "Key0=before any section\r\n"
                                   "\r\n"
                                   "[FormMain]\r\n"
                                   "Unknown=kept\r\n"
                                   "; no ping on loopback\r\n"
                                   "top=10\r\n"
                                   "  Spaced =  as it stands \r\n"
                                   "odd line\r\n"
                                   " =  no key \r\n"
                                   "; end of the options\r\n"
                                   "\r\n"
                                   "[NET1]\n"
                                   "# counters below\n"
                                   "NextSerial=5\n"
                                   "; last line");
    // This reader's in-memory state is changed by the Write calls and reaches the disk only
    // through UpdateFile.
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("FormMain", "Key0", "none"), "none")
        << "a line before the sections holds no key";
    EXPECT_EQ(ini.ReadString("FormMain", "; no ping on loopback", "none"), "none");
    // "Top" finds the line "top=10" ignoring case, and the save keeps the stored spelling "top".
    // Writing Spaced with its current value leaves that line byte for byte, spaces included. The
    // new key Left goes after " =  no key ", ahead of the closing comment and the empty line.
    ini.WriteInteger("FormMain", "Top", 20);
    ini.WriteString("FormMain", "Spaced", "as it stands");
    ini.WriteInteger("FormMain", "Left", 30);
    // "net1" finds [NET1] ignoring case. NextSessionId goes after NextSerial=5 and before "; last
    // line". The LF-only lines of that section come back with CR LF, and the last line, which had
    // no line end, gains one.
    ini.WriteString("net1", "NextSessionId", "41");
    // COM3 does not exist yet, so the save appends it after an empty line, with Flag stored as the
    // text "True" and followed by another empty line.
    ini.WriteBool("COM3", "Flag", true);
    ini.UpdateFile();

    EXPECT_EQ(Contents(path), "; settings of the lab generator\r\n"
                              "Key0=before any section\r\n"
                              "\r\n"
                              "[FormMain]\r\n"
                              "Unknown=kept\r\n"
                              "; no ping on loopback\r\n"
                              "top=20\r\n"
                              "  Spaced =  as it stands \r\n"
                              "odd line\r\n"
                              " =  no key \r\n"
                              "Left=30\r\n"
                              "; end of the options\r\n"
                              "\r\n"
                              "[NET1]\r\n"
                              "# counters below\r\n"
                              "NextSerial=5\r\n"
                              "NextSessionId=41\r\n"
                              "; last line\r\n"
                              "\r\n"
                              "[COM3]\r\n"
                              "Flag=True\r\n"
                              "\r\n");
    // A fresh reader checks that the saved file parses back to the written values.
    TIniFile reread(path);
    EXPECT_EQ(reread.ReadInteger("NET1", "NextSessionId", 1), 41);
    EXPECT_EQ(reread.ReadInteger("FormMain", "Top", 1), 20);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

// A new section ends with an empty line; a section without a key takes its first one under the comments
// below its header.
TEST_F(IniFileTest, NewSectionsAndKeysTakeTheirPlaces)
{
    TIniFile fresh(PathOf("fresh.ini"));
    fresh.WriteInteger("FormMain", "Top", 1);
    fresh.WriteInteger("NET1", "NextSerial", 2);
    fresh.UpdateFile();
    // A file that did not exist is created, and each new section is followed by an empty line.
    EXPECT_EQ(Contents(PathOf("fresh.ini")), "[FormMain]\r\nTop=1\r\n\r\n[NET1]\r\nNextSerial=2\r\n\r\n");

    const std::string path = Write("[NET1]\r\n; the lab's channel\r\n\r\n; the next one\r\n[NET2]\r\n");
    TIniFile ini(path);
    ini.WriteInteger("NET1", "NextSerial", 3);
    ini.UpdateFile();
    // NET1 had no key, so NextSerial goes under "; the lab's channel", the comment directly below
    // the header, and ahead of the empty line. The comment above [NET2] stays where it is.
    EXPECT_EQ(Contents(path),
              "[NET1]\r\n; the lab's channel\r\nNextSerial=3\r\n\r\n; the next one\r\n[NET2]\r\n");
}

// Several editors begin a file with a UTF-8 byte-order mark: it is read past, and a save keeps it.
TEST_F(IniFileTest, AByteOrderMarkIsReadPastAndKept)
{
    const std::string path = Write("\xEF\xBB\xBF[FormMain]\r\nAutoStart_Checked=True\r\n");
    TIniFile ini(path);
    EXPECT_TRUE(ini.ReadBool("FormMain", "AutoStart_Checked", false));
    EXPECT_FALSE(ini.WrittenInUtf8()) << "the mark alone says nothing of the letters";
    ini.WriteInteger("FormMain", "Top", 1);
    ini.UpdateFile();
    // Top=1 goes after the existing key. The mark stays at the very start of the file, and no
    // empty line is added because the section already existed.
    EXPECT_EQ(Contents(path), "\xEF\xBB\xBF[FormMain]\r\nAutoStart_Checked=True\r\nTop=1\r\n");
}

// In these cases, WrittenInUtf8 is true only for files whose bytes above 0x7F form complete,
// well-formed multi-byte sequences. It is false for pure ASCII, for single high bytes, and for a
// cut-short, overlong or surrogate sequence, including one cut by the end of the file.
TEST_F(IniFileTest, AFileWhoseLettersAreUtf8IsToldFromWindows1252)
{
    const struct
    {
        const char* name;
        std::string text;
        bool utf8;
    } cases[] = {
        {"plain ASCII", "[FormMain]\r\nName=Feed\r\n", false},
        {"Windows-1252 letters",
         "[FormMain]\r\nName=Str\xF8m \xAB"
         "1\xBB caf\xE9\r\n",
         false},
        {"UTF-8 letters",
         "[FormMain]\r\nName=Str\xC3\xB8m \xC2\xAB"
         "1\xC2\xBB\r\n",
         true},
        {"UTF-8 after a mark", "\xEF\xBB\xBF[FormMain]\r\nName=\xE2\x82\xAC 5\r\n", true},
        {"four bytes", "[FormMain]\r\nName=\xF0\x9F\x98\x80\r\n", true},
        {"a sequence cut short", "[FormMain]\r\nName=\xC3\xB8\xE2\x82\r\n", false},
        {"a sequence cut by the end of the file", "[FormMain]\r\nName=\xC3\xB8\xE2\x82", false},
        {"an overlong form", "[FormMain]\r\nName=\xC0\xAF\r\n", false},
        {"a surrogate", "[FormMain]\r\nName=\xED\xA0\x80\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TIniFile(Write(c.text)).WrittenInUtf8(), c.utf8);
    }
}

// The value holds bytes above 0x7F. After a save and a new load, ReadString returns exactly the
// same bytes, so neither direction recodes the text.
TEST_F(IniFileTest, HighBytesSurviveARoundTrip)
{
    const std::string table = "a\xAB"
                              "LAST\xAB\xBB\xE9";
    TIniFile ini(PathOf("bytes.ini"));
    ini.WriteString("FormMain", "DataType", table);
    ini.UpdateFile();
    EXPECT_EQ(TIniFile(PathOf("bytes.ini")).ReadString("FormMain", "DataType", ""), table);
}

// UpdateFile throws EIniFileError when the folder of the path does not exist.
TEST_F(IniFileTest, WriteIntoMissingFolderRaises)
{
    TIniFile ini(PathOf("no/such/folder/pylfex5.ini"));
    ini.WriteString("FormMain", "Top", "1");
    EXPECT_THROW(ini.UpdateFile(), EIniFileError);
}

// Each step of the write may fail; the old file stays as it was, and the error names the file and why.
TEST_F(IniFileTest, AFailedWriteRaisesAndLeavesTheOldFile)
{
    const std::string path = Write("[FormMain]\r\nTop=1\r\n");
    // The guard is built after the edit and before UpdateFile, and it lasts until the end of each
    // pass. A failing close is expected to report "Input/output error [5]", and a failing write or
    // sync "No space left on device [28]".
    for (const TFailingStep step : {TFailingStep::Write, TFailingStep::Sync, TFailingStep::Close}) {
        SCOPED_TRACE(static_cast<int>(step));
        TIniFile ini(path);
        ini.WriteString("FormMain", "Top", "2");
        const TFailingFileWrites failing(step);
        try {
            ini.UpdateFile();
            ADD_FAILURE() << "no error";
        } catch (const EIniFileError& error) {
            EXPECT_EQ(error.Message(), "Failed to write " + path + " - " +
                                           (step == TFailingStep::Close ? "Input/output error [5]"
                                                                        : "No space left on device [28]"));
        }
        // The old content is intact, and the folder holds only the settings file, so no temporary
        // file was left behind.
        EXPECT_EQ(Contents(path), "[FormMain]\r\nTop=1\r\n");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"pylfex5.ini"}));
    }
}

// The file's own protection holds, by the rules of the user who runs the program: a file it may not
// write is not replaced, nor one it could not read, which would lose all that was not read.
TEST_F(IniFileTest, AFileTheUserMayNotWriteOrCouldNotReadIsKept)
{
    // The "threadsafe" style runs each death-test child as a new run of the test binary instead of
    // a plain fork. The user change happens only in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        mode_t mode;
        const char* reason;
    } cases[] = {
        {0444, "Permission denied [13]"},                       // write-protected
        {0200, "it could not be read: Permission denied [13]"}, // written, but not read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // The regular expression "" matches any output, so only the exit code decides. A mismatch
        // written to stderr shows up in the failure message.
        EXPECT_EXIT(ExitWith(SaveAsUnprivileged(c.mode, c.reason)), ::testing::ExitedWithCode(0), "");
    }
}

// A file the user may write in a folder it may not write cannot be replaced there: the error names the
// folder, the one to put right, also when the path is a link into it.
TEST_F(IniFileTest, ASaveThatItsFolderRefusesNamesTheFolder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Builds dir/blocked/pylfex5.ini with mode 0666 and dir/link.ini as a symbolic link to it,
    // then makes blocked 0555 so that entries can no longer be created or renamed inside it.
    ASSERT_TRUE(QDir(dir.path()).mkdir("blocked"));
    const std::string file = Write("[NET1]\r\nNextSerial=5\r\n", "blocked/pylfex5.ini");
    const std::string link = PathOf("link.ini");
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    ASSERT_EQ(::chmod(PathOf("blocked").c_str(), 0555), 0); // binds its owner too
    const auto save = [&] {
        std::string mismatch = BecomeUnprivileged(dir.path().toStdString());
        // Both the real path and the link are saved. For each, the error must name blocked, the
        // folder where the file actually lies, even though the link itself sits in the writable
        // dir.
        for (const std::string& path : {file, link}) {
            const std::string error = SaveCounterError(path);
            if (error != "Failed to write " + path + " - cannot write in folder " + PathOf("blocked") +
                             ": Permission denied [13]") {
                mismatch += "error: " + error + "\n";
            }
        }
        // After both attempts the file still holds its first content, so neither save wrote to it
        // in place.
        if (Contents(file) != "[NET1]\r\nNextSerial=5\r\n") {
            mismatch += "the file was written\n";
        }
        return mismatch;
    };
    EXPECT_EXIT(ExitWith(save()), ::testing::ExitedWithCode(0), "");
    // Runs in the parent and gives blocked back its write permission, so that destroying dir can
    // delete the file inside it.
    ASSERT_EQ(::chmod(PathOf("blocked").c_str(), 0755), 0);
}

// Skipped unless the effective user is root. The saved file must keep its permission bits,
// compared over 07777, which also covers the setuid, setgid and sticky bits.
TEST_F(IniFileTest, RootWritesAWriteProtectedFileAsRootMay)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may write a file whose mode forbids it";
    }
    const std::string path = Write("[NET1]\r\nNextSerial=5\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    TIniFile ini(path);
    ini.WriteInteger("NET1", "NextSerial", 9);
    ini.UpdateFile();
    EXPECT_EQ(Contents(path), "[NET1]\r\nNextSerial=9\r\n");
    struct stat status = {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u) << "the protection stays";
}

} // namespace
