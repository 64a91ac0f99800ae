// The grids driven through their real cell editors, as a user types into them: a typed text reaches the
// file whatever kind of editor holds it, reserved characters are refused, the two views of a grid keep
// their editors apart, and the columns follow what is typed.
#include "form_settings_fixture.h"
#include "helpers/table_text.h"
#include "platform/code_page.h"
#include "settings/grid_delegate.h"
#include "settings/grid_page.h"
#include "settings/ini_file.h"
#include "settings/settings_columns.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <mutex>

namespace {

// Same grid selector as in the checks test, with the same numbers printed in the failure labels.
enum TGridKind
{
    DataGrid,
    NetGrid,
    SerialGrid
};

// Qt's warnings while an object of this class lives.
class TQtWarnings
{
public:
    // Clears the shared buffer under the lock and installs the static handler, keeping the
    // previous one for the destructor. The buffer is static, so two live instances would share it
    // and the second would clear the first's messages.
    TQtWarnings()
    {
        std::lock_guard lock(mutex_);
        messages_.clear();
        previous_ = qInstallMessageHandler(&Handler);
    }
    // Restores the handler that was installed before this object.
    ~TQtWarnings() { qInstallMessageHandler(previous_); }

    // Returns a copy taken under the lock.
    std::vector<std::string> Messages() const
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    // Collects warnings, criticals and fatals, and drops debug and info messages. Collected
    // messages are not forwarded to the previous handler.
    static void Handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg) {
            std::lock_guard lock(mutex_);
            messages_.push_back(message.toStdString());
        }
    }

    // Static because Qt takes the handler as a plain function pointer, which can reach only static
    // state.
    static inline std::mutex mutex_;
    static inline std::vector<std::string> messages_;
    // Saved by the constructor and put back by the destructor.
    QtMessageHandler previous_ = nullptr;
};

// The reserved characters, as the status bar shows them.
const char* const ReservedMessage =
    "Invalid Character, \u2039 \u203a \u00ab \u00bb and Tab Are Reserved for the "
    "Settings File";

} // namespace

// Drives the shown form through its real views and cell editors, using the fixture's form pointer,
// and reads back what Apply or OK wrote to the settings file.
class GridEditingTest : public FormSettingsTest
{
protected:
    // Shows the form and waits until it is the active window, since TypeInto checks
    // QApplication::focusWidget and sends key clicks to it.
    TFormSettings& OpenShown()
    {
        TFormSettings& settings = Open();
        settings.show();
        settings.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&settings));
        return settings;
    }

    // Maps a grid kind to the matching grid of the open form.
    TSettingsGrid* Grid(TGridKind kind) const
    {
        return kind == DataGrid ? form->GridDataType : kind == NetGrid ? form->GridNetwork : form->GridSerial;
    }

    // Gives the tab page that holds the grid, so TypeInto can bring it up before opening an
    // editor.
    QWidget* Sheet(TGridKind kind) const
    {
        return kind == DataGrid  ? form->SheetDataTypes
               : kind == NetGrid ? form->SheetNetworkChannels
                                 : form->SheetSerialChannels;
    }

    // Opens the cell's editor in the view, as a double click does, and types the text over its content.
    // Returns the editor.
    QWidget* TypeInto(TGridKind kind, QAbstractItemView* view, int column, int row, const QString& text)
    {
        // The grid's page must be current so the view is visible and can open an editor.
        form->NxPageControl->setCurrentWidget(Sheet(kind));
        const QModelIndex cell = view->model()->index(row, column);
        // Makes the cell current first, so the edit starts on the intended cell.
        view->setCurrentIndex(cell);
        view->edit(cell);
        // The view hands back the editor it opened for the cell; if none opened, the test fails
        // here and returns null.
        QWidget* editor = view->indexWidget(cell);
        EXPECT_NE(editor, nullptr) << column;
        if (editor == nullptr) {
            return nullptr;
        }
        // The focus may sit in a child of a composite editor, such as the line edit beside a cell
        // button, so keys go to the focus widget.
        QWidget* typing = QApplication::focusWidget();
        EXPECT_TRUE(typing == editor || editor->isAncestorOf(typing)) << column;
        // Ctrl+A selects the old content so the typed text replaces it. Combo boxes skip this,
        // since typing there picks the matching item; for example "T" picks "TCP Server".
        if (qobject_cast<QComboBox*>(editor) == nullptr) {
            QTest::keyClick(typing, Qt::Key_A, Qt::ControlModifier);
        }
        QTest::keyClicks(typing, text);
        return editor;
    }

    // Edits through the grid's main view.
    QWidget* TypeInto(TGridKind kind, int column, int row, const QString& text)
    {
        return TypeInto(kind, Grid(kind), column, row, text);
    }

    // The cells of a stored table.
    std::vector<StringArray> StoredTable(const char* key, int columns) const
    {
        // Opens the file afresh on each call, so it sees what the last Apply or OK wrote.
        const TIniFile ini(iniName);
        return ReadTableText(ini.ReadString("FormMain", key, ""), columns);
    }

    std::string StoredValue(const char* key) const
    {
        const TIniFile ini(iniName);
        return ini.ReadString("FormMain", key, "");
    }

    // Lets the queued commits and column fits run.
    static void Settle()
    {
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::processEvents();
        }
    }

    // Converts a byte string in the ANSI code page to UTF-8, so failure labels print readably.
    static std::string Utf8(const std::string& ansi) { return AnsiToQString(ansi).toStdString(); }
};

// For every kind of editor, text typed but not yet entered must be committed by the Apply or OK
// click and written to the file, with no editor left open.
TEST_F(GridEditingTest, ATextTypedIntoAnyEditorIsSavedByApplyAndByOkStraightAway)
{
    // Each case names its editor kind, the typed and expected stored text, and the file key and
    // column count needed to read the stored table.
    const struct
    {
        const char* kind;
        TGridKind grid;
        int column;
        const char* typed;
        const char* stored;
        const char* key;
        int columns;
    } cases[] = {
        {"text", DataGrid, NxDataName, "Typed Name", "Typed Name", "DataType", DataColumnCount},
        {"text with button", DataGrid, NxDataText, "typed text \\#6", "typed text \\#6", "DataType",
         DataColumnCount},
        {"number", NetGrid, NxNetRemPort, "8080", "8080", "Network", NetColumnCount},
        {"drop-down", NetGrid, NxNetProto, "T", "TCP Server", "Network", NetColumnCount},
        {"text, fixed column", NetGrid, NxNetDesc, "Typed Channel", "Typed Channel", "Network",
         NetColumnCount},
    };
    // Runs every case twice, first ended by Apply and then by OK.
    for (const bool ok : {false, true}) {
        for (const auto& c : cases) {
            const std::string label = std::string(c.kind) + (ok ? ", OK" : ", Apply");
            // Removes the file, so the rows read back come only from this save.
            QFile::remove(QString::fromStdString(iniName));
            TFormSettings& settings = OpenShown();
            // Column 0 is edited through the frozen column view, which shares the grid's model
            // columns.
            QAbstractItemView* view = c.column == 0 ? Grid(c.grid)->FrozenColumn() : Grid(c.grid);
            ASSERT_NE(TypeInto(c.grid, view, c.column, 0, QString::fromLatin1(c.typed)), nullptr) << label;
            QTest::mouseClick(ok ? settings.doOK : settings.doApply, Qt::LeftButton);

            // OK closes the form, while Apply leaves it open.
            EXPECT_EQ(settings.isVisible(), !ok) << label;
            const std::vector<StringArray> rows = StoredTable(c.key, c.columns);
            ASSERT_FALSE(rows.empty()) << label;
            EXPECT_EQ(rows[0][static_cast<std::size_t>(c.column)], c.stored) << label;
            EXPECT_EQ(Grid(c.grid)->Model()->Cell(c.column, 0), c.stored) << label;
            // After the click, no editor remains open on the grid.
            EXPECT_EQ(Grid(c.grid)->Delegate()->OpenEditors(), 0) << label;
        }
    }
}

// Typed text is committed before a page change or a row button acts. Typing into a form with no
// other changes already counts as a change, so Cancel and the close box ask about it.
TEST_F(GridEditingTest, ATypedCellIsCommittedBeforeAPageChangeOrARowButtonAndIsAChangeAlready)
{
    TFormSettings& settings = OpenShown();
    // Typed without Enter, so only the page change can commit it.
    TypeInto(DataGrid, NxDataText, 1, QStringLiteral("before the page change"));
    settings.NxPageControl->setCurrentWidget(settings.SheetGeneral);
    EXPECT_EQ(settings.GridDataType->Model()->Cell(NxDataText, 1), "before the page change");
    EXPECT_TRUE(settings.doApply->isEnabled());

    // A row button commits first and then acts on the rows.
    TypeInto(DataGrid, NxDataName, 2, QStringLiteral("Moved Up"));
    settings.GridDataType->SelectRow(2);
    // The name typed into row 2 arrives at row 1, so the commit happened before the move.
    QTest::mouseClick(settings.DataPage->MoveUp, Qt::LeftButton);
    EXPECT_EQ(settings.GridDataType->Model()->Cell(NxDataName, 1), "Moved Up");
    TypeInto(NetGrid, NxNetRemPort, 0, QStringLiteral("5021"));
    settings.GridNetwork->SelectRow(0);
    // The copy, appended as row 1, carries the port typed just before the click.
    QTest::mouseClick(settings.NetPage->CopyRow, Qt::LeftButton);
    ASSERT_EQ(settings.GridNetwork->Model()->rowCount(), 2);
    EXPECT_EQ(settings.GridNetwork->Model()->Cell(NxNetRemPort, 1), "5021");

    // A text typed into an unchanged window is a change already, which Cancel and the close box ask about.
    settings.doApplyClick();
    OpenShown();
    TypeInto(DataGrid, NxDataName, 0, QStringLiteral("Unsaved"));
    // The fixture answers no to the question about unsaved changes, so the form stays open;
    // questions counts each time it is asked.
    answerYes = false;
    QTest::mouseClick(form->doCancel, Qt::LeftButton);
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(form->isVisible());
    TypeInto(DataGrid, NxDataName, 0, QStringLiteral("Unsaved again"));
    // The close box asks the same question a second time.
    form->close();
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(form->isVisible());
}

// A typed value that its check refuses stops the first OK, writes no file and leaves the cell's
// earlier value in place. A second OK then saves that earlier value.
TEST_F(GridEditingTest, ATypedTextThatItsCheckRefusesStopsApplyAndOkOnce)
{
    TFormSettings& settings = OpenShown();
    // Seeds a valid port, so the refusal can be shown to leave it in place.
    settings.GridNetwork->Model()->SetCell(NxNetRemPort, 0, "514");
    TypeInto(NetGrid, NxNetRemPort, 0, QStringLiteral("0"));
    QTest::mouseClick(settings.doOK, Qt::LeftButton);
    EXPECT_EQ(StatusText(), "Port Must Be Between 1 and 65535");
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(settings.isVisible());
    // The refused OK wrote no settings file.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(iniName)));
    EXPECT_EQ(settings.GridNetwork->Model()->Cell(NxNetRemPort, 0), "514");

    // The refused text is no longer pending, so this OK goes through and saves 514.
    QTest::mouseClick(settings.doOK, Qt::LeftButton);
    EXPECT_FALSE(settings.isVisible());
    EXPECT_EQ(StoredTable("Network", NetColumnCount)[0][NxNetRemPort], "514");
}

// A port typed out of range reaches its check as it was typed, which refuses it with its message; the cell
// keeps its value. The ends of the range are taken.
TEST_F(GridEditingTest, APortTypedOutOfRangeIsRefusedByItsCheck)
{
    // The remote and local ports have different refusal messages, since only the local port takes
    // 0.
    const std::string remoteRange = "Port Must Be Between 1 and 65535";
    const std::string localRange = "Port Must Be Between 1 and 65535, or 0 for None";
    const struct
    {
        int column;
        const char* typed;
        std::string refusal; // empty: taken
    } cases[] = {
        {NxNetRemPort, "65536", remoteRange}, {NxNetRemPort, "99999", remoteRange},
        {NxNetRemPort, "-1", remoteRange},    {NxNetRemPort, "65535", ""},
        {NxNetLocalPort, "65536", localRange}, {NxNetLocalPort, "-1", localRange},
        {NxNetLocalPort, "0", ""},
    };
    // Each case reopens the form, so one refusal does not carry over to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in column " + std::to_string(c.column));
        TFormSettings& settings = OpenShown();
        // The seed 514 is what a refused cell must keep.
        settings.GridNetwork->Model()->SetCell(c.column, 0, "514");
        // Reset so each case counts only its own beeps.
        beeps = 0;
        TypeInto(NetGrid, c.column, 0, QString::fromLatin1(c.typed));
        QTest::mouseClick(settings.doApply, Qt::LeftButton);
        EXPECT_EQ(StatusText(), c.refusal);
        EXPECT_EQ(beeps, c.refusal.empty() ? 0 : 1);
        // A taken value is stored exactly as typed, for example "65535" or "0".
        EXPECT_EQ(settings.GridNetwork->Model()->Cell(c.column, 0), c.refusal.empty() ? c.typed : "514");
    }
}

// A typed spin value outside the range is moved to the nearer bound, both on Apply and on Enter.
// The table gives Attempts 0 to 999, NewSess 1 to 200, WaitSecs 5 to 300, KeepAliveSecs 20 to 999,
// GapMin 1 to 300 and GapMax 1 to 300. For example, 3 typed as WaitSecs is stored as 5.
TEST_F(GridEditingTest, SpinEditsBringATypedValueToTheNearerBound)
{
    const struct
    {
        const char* name;
        const char* key;
        const char* typed;
        const char* stored;
    } cases[] = {
        {"NetworkAttempts", "NetworkAttempts_Value", "-1", "0"},
        {"NetworkAttempts", "NetworkAttempts_Value", "0", "0"},
        {"NetworkAttempts", "NetworkAttempts_Value", "456", "456"},
        {"NetworkAttempts", "NetworkAttempts_Value", "1000", "999"},
        {"NetworkNewSess", "NetworkNewSess_Value", "0", "1"},
        {"NetworkNewSess", "NetworkNewSess_Value", "150", "150"},
        {"NetworkNewSess", "NetworkNewSess_Value", "201", "200"},
        {"NetworkWaitSecs", "NetworkWaitSecs_Value", "3", "5"},
        {"NetworkWaitSecs", "NetworkWaitSecs_Value", "5", "5"},
        {"NetworkWaitSecs", "NetworkWaitSecs_Value", "45", "45"},
        {"NetworkWaitSecs", "NetworkWaitSecs_Value", "300", "300"},
        {"NetworkWaitSecs", "NetworkWaitSecs_Value", "301", "300"},
        {"NetworkWaitSecs", "NetworkWaitSecs_Value", "9000", "300"},
        {"NetworkKeepAliveSecs", "NetworkKeepAliveSecs_Value", "0", "20"},
        {"NetworkKeepAliveSecs", "NetworkKeepAliveSecs_Value", "19", "20"},
        {"NetworkKeepAliveSecs", "NetworkKeepAliveSecs_Value", "90", "90"},
        {"NetworkKeepAliveSecs", "NetworkKeepAliveSecs_Value", "999", "999"},
        // At most 3 digits: a fourth is not taken.
        {"NetworkKeepAliveSecs", "NetworkKeepAliveSecs_Value", "1000", "100"},
        {"NetworkGapMin", "NetworkGapMin_Value", "0", "1"},
        {"NetworkGapMin", "NetworkGapMin_Value", "7", "7"},
        {"NetworkGapMin", "NetworkGapMin_Value", "400", "300"},
        {"NetworkGapMax", "NetworkGapMax_Value", "-20", "1"},
        {"NetworkGapMax", "NetworkGapMax_Value", "120", "120"},
        {"NetworkGapMax", "NetworkGapMax_Value", "999", "300"},
    };
    for (const auto& c : cases) {
        const std::string label = std::string(c.name) + " " + c.typed;
        // Removes the file, so StoredValue shows only this Apply's write.
        QFile::remove(QString::fromStdString(iniName));
        TFormSettings& settings = OpenShown();
        settings.NxPageControl->setCurrentWidget(settings.SheetNetworkOptions);
        // Finds the spin box by its object name, which each case gives.
        auto* spin = settings.findChild<QSpinBox*>(QString::fromLatin1(c.name));
        ASSERT_NE(spin, nullptr) << label;
        spin->setFocus();
        // Selects the old value so the typed digits replace it.
        spin->selectAll();
        QTest::keyClicks(spin, QString::fromLatin1(c.typed));
        QTest::mouseClick(settings.doApply, Qt::LeftButton);
        EXPECT_EQ(StoredValue(c.key), c.stored) << label;
        // Apply also puts the adjusted value back into the spin box.
        EXPECT_EQ(std::to_string(spin->value()), c.stored) << label;

        // The same typing ended by Enter.
        spin->selectAll();
        QTest::keyClicks(spin, QString::fromLatin1(c.typed));
        QTest::keyClick(spin, Qt::Key_Return);
        EXPECT_EQ(std::to_string(spin->value()), c.stored) << label;
    }
}

// The reserved characters of the table text are refused in every text cell, both by the form's
// Edit path and by a direct setData on the model. Each refusal beeps and shows the
// reserved-character message.
TEST_F(GridEditingTest, EveryTextCellRefusesTheTableTextsReservedCharacters)
{
    AddTwoPorts();
    const struct
    {
        TGridKind grid;
        int column;
        std::string value;
    } cases[] = {
        {DataGrid, NxDataName, "Json \xabPacket\xbb"},
        {DataGrid, NxDataText,
         "a\x8b"
         "b"},
        {DataGrid, NxDataText, "line\x9b"},
        {DataGrid, NxDataText, "cell\tcut"},
        {DataGrid, NxDataText,
         "row\x1e"
         "cut"},
        {NetGrid, NxNetDesc,
         "\xab"
         "Chan"},
        {NetGrid, NxNetRemIP, "host\xbb"},
        {NetGrid, NxNetDevtId, "ID \x8b\\?\x9b"},
        {SerialGrid, NxComDesc,
         "Port \xab"
         "1\xbb"},
    };
    for (const auto& c : cases) {
        // The label converts the ANSI bytes, so the refused text prints readably.
        const std::string label =
            std::to_string(c.grid) + "/" + std::to_string(c.column) + " " + Utf8(c.value);
        // Reopens the form, so each case edits an unchanged row 0.
        Open();
        TSettingsGrid* grid = Grid(c.grid);
        const std::string old = grid->Model()->Cell(c.column, 0);
        const int beepsBefore = beeps;
        // The refused text goes through both the form's Edit path and the model's own setData.
        EXPECT_FALSE(Edit(grid, c.column, 0, AnsiToQString(c.value).toStdString())) << label;
        EXPECT_FALSE(
            grid->Model()->setData(grid->Model()->index(0, c.column), AnsiToQString(c.value), Qt::EditRole))
            << label;
        EXPECT_EQ(grid->Model()->Cell(c.column, 0), old) << label;
        // Two beeps, one for each refused path.
        EXPECT_EQ(beeps - beepsBefore, 2) << label;
        EXPECT_EQ(StatusText(), ReservedMessage) << label;
    }

    // Typed into the Name editor and entered: refused, and the file never holds it.
    TFormSettings& settings = OpenShown();
    // Row 8's name stays "Json Packet" after the refused text is entered, and the file stores that
    // name unchanged.
    TypeInto(DataGrid, NxDataName, 8, QString::fromUtf8("Json \u00abPacket\u00bb"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Lets the commit that Enter queued run before the checks.
    Settle();
    EXPECT_EQ(StatusText(), ReservedMessage);
    EXPECT_EQ(settings.GridDataType->Model()->Cell(NxDataName, 8), "Json Packet");
    settings.doApplyClick();
    EXPECT_EQ(StoredTable("DataType", DataColumnCount)[8][NxDataName], "Json Packet");

    // Blanks and control characters at the ends are not stored, so a Tab there is taken.
    EXPECT_TRUE(Edit(settings.GridDataType, NxDataText, 0, "\ttrimmed "));
}

// Edits in every grid and in both the frozen and the main view must store the typed value without
// any Qt warning, including while the editor is being destroyed.
TEST_F(GridEditingTest, AnEditInEachGridAndEachViewPrintsNoQtWarning)
{
    AddTwoPorts();
    TFormSettings& settings = OpenShown();
    const struct
    {
        TGridKind grid;
        bool frozen;
        int column;
        const char* typed;
        const char* stored;
    } cases[] = {
        {DataGrid, true, NxDataName, "Name Typed", "Name Typed"},
        {DataGrid, false, NxDataText, "text typed", "text typed"},
        {DataGrid, false, NxDataFormat, "M", "Masked Text"},
        {NetGrid, true, NxNetDesc, "Desc Typed", "Desc Typed"},
        {NetGrid, false, NxNetClients, "12", "12"},
        {NetGrid, false, NxNetDevtId, "device", "device"},
        {SerialGrid, true, NxComDesc, "Serial Typed", "Serial Typed"},
        {SerialGrid, false, NxComValue, "4", "4"},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.grid) + "/" + std::to_string(c.column);
        // One collector per case, destroyed at the end of each iteration, which restores the
        // previous handler.
        TQtWarnings warnings;
        QAbstractItemView* view = c.frozen ? Grid(c.grid)->FrozenColumn() : Grid(c.grid);
        QWidget* editor = TypeInto(c.grid, view, c.column, 0, QString::fromLatin1(c.typed));
        ASSERT_NE(editor, nullptr) << label;
        // Text editors need Enter to commit; a combo box has already stored the item its typing
        // picked, such as "Masked Text" for "M".
        if (qobject_cast<QComboBox*>(editor) == nullptr) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        Settle();
        // Runs the pending deleteLater calls while the collector is still alive, so warnings
        // raised by closing the editor are caught too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(Grid(c.grid)->Model()->Cell(c.column, 0), c.stored) << label;
        EXPECT_EQ(warnings.Messages(), std::vector<std::string>()) << label;
    }
    EXPECT_TRUE(settings.doApply->isEnabled());
}

// On a text row the cell button only beeps and refuses, and it closes the editor without changing
// anything. Text typed before the click is still committed and counts as a change.
TEST_F(GridEditingTest, TheCellButtonOfATextRowChangesNothingAndOfAChangedTextSavesIt)
{
    TFormSettings& settings = OpenShown();
    settings.NxPageControl->setCurrentWidget(settings.SheetDataTypes);
    const QModelIndex cell = settings.GridDataType->Model()->index(0, NxDataText);
    settings.GridDataType->setCurrentIndex(cell);
    settings.GridDataType->edit(cell);
    // The button is a child of the cell's editor, found by the object name "CellButton".
    auto* button =
        settings.GridDataType->indexWidget(cell)->findChild<QToolButton*>(QStringLiteral("CellButton"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(StatusText(), "Button Only to Select File Name");
    // A click that only refuses leaves both buttons disabled.
    EXPECT_FALSE(settings.doApply->isEnabled());
    EXPECT_FALSE(settings.doOK->isEnabled());
    // The click closed the editor.
    EXPECT_EQ(settings.GridDataType->Delegate()->OpenEditors(), 0);

    QWidget* editor = TypeInto(DataGrid, NxDataText, 0, QStringLiteral("typed, then the button"));
    ASSERT_NE(editor, nullptr);
    // Still a text row, so the click beeps a second time, yet the typed text is stored.
    QTest::mouseClick(editor->findChild<QToolButton*>(QStringLiteral("CellButton")), Qt::LeftButton);
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(settings.GridDataType->Model()->Cell(NxDataText, 0), "typed, then the button");
    EXPECT_TRUE(settings.doApply->isEnabled());
}

// Column widths follow the cell contents. On the data page the long text column gives up width so
// the last column stays in sight, while the network grid keeps every column at its content width
// and scrolls instead.
TEST_F(GridEditingTest, ColumnsFollowWhatIsTypedWithinTheGridsWidth)
{
    TFormSettings& settings = OpenShown();
    settings.NxPageControl->setCurrentWidget(settings.SheetDataTypes);
    TSettingsGrid* grid = settings.GridDataType;
    Settle();
    // Right edge of a column in viewport coordinates, compared with the viewport's width.
    const auto rightEdge = [grid](int column) {
        return grid->columnViewportPosition(column) + grid->columnWidth(column);
    };
    const auto contentWidth = [grid](int column) { return grid->ContentWidth(column); };
    // The fourteen default data types: the long texts give up width, so "No CRLF" stays in sight.
    EXPECT_LE(rightEdge(NxDataNoCRLF), grid->viewport()->width());
    EXPECT_GE(grid->columnWidth(NxDataNoCRLF), contentWidth(NxDataNoCRLF));
    EXPECT_GE(grid->columnWidth(NxDataName), contentWidth(NxDataName));
    // Even when shrunk, the text column keeps at least a third of the viewport.
    EXPECT_GE(grid->columnWidth(NxDataText), grid->viewport()->width() / 3);

    // A longer name typed later widens its column, which the fixed column follows.
    const int nameWidth = grid->columnWidth(NxDataName);
    // Edited in the frozen view; the width the main grid gains must be mirrored by the frozen
    // view's only column.
    TypeInto(DataGrid, grid->FrozenColumn(), NxDataName, 2, QStringLiteral("A Much Longer Data Type Name"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    Settle();
    EXPECT_GT(grid->columnWidth(NxDataName), nameWidth);
    EXPECT_GE(grid->columnWidth(NxDataName), contentWidth(NxDataName));
    EXPECT_EQ(grid->FrozenColumn()->columnWidth(0), grid->columnWidth(NxDataName));
    EXPECT_LE(rightEdge(NxDataNoCRLF), grid->viewport()->width());

    // A short text table fits whole, every column at its content.
    for (int row = grid->Model()->rowCount() - 1; row > 0; --row) {
        grid->Model()->DeleteRow(row);
    }
    grid->Model()->SetCell(NxDataText, 0, "short");
    Settle();
    // When everything fits, the text column is exactly its content width.
    EXPECT_EQ(grid->columnWidth(NxDataText), contentWidth(NxDataText));

    // The network grid is wider than the window: its columns keep their content and it scrolls.
    settings.NxPageControl->setCurrentWidget(settings.SheetNetworkChannels);
    Settle();
    // Every network column is at least its content width, so the grid is wider than the view and
    // scrolls.
    for (int column = 0; column < NetColumnCount; ++column) {
        EXPECT_GE(settings.GridNetwork->columnWidth(column), settings.GridNetwork->ContentWidth(column))
            << column;
    }
}
