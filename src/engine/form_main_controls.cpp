/*
 * Builds the main window's widgets in code and wires them to their handlers. The window holds a
 * progress tree fed by a TProgressRows model, a read-only log memo beside it, and a bottom panel
 * with fixed-placed buttons and a wrapping label. It also gets a status bar, a half-second timer
 * and a tray icon with a two-item menu. PlacePanelControls sizes the panel from the longest label
 * texts and the widest button caption, so it must run after the label and all buttons exist. The
 * row helpers at the end take 1-based channel numbers and leave the model alone in service mode.
 */
#include "engine/form_main.h"
#include "engine/info_log.h"
#include "engine/pictures.h"
#include "engine/progress_list.h"
#include "engine/progress_rows.h"
#include "platform/code_page.h"

#include <algorithm>

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The initial client size in pixels, passed to resize.
constexpr int ClientWidth = 990;
constexpr int ClientHeight = 590;
// The panel's floor height; the panel's real height is the tallest control plus PanelMargin above
// and below.
constexpr int PanelMinHeight = 39;
constexpr int PanelMargin = 5;
// The fixed width at which the label's text is wrapped and measured.
constexpr int LabelWidth = 329;
constexpr int LabelMinHeight = 28;
// Button floors; ButtonTextPadding is added on each side of a caption's width.
constexpr int ButtonMinWidth = 75;
constexpr int ButtonMinHeight = 27;
constexpr int ButtonTextPadding = 10;
constexpr int ControlGap = 6;
constexpr int InfoLogWidth = 389;
constexpr int MainTimerMs = 500;

// Creates a child button with a Latin-1 caption and object name, enabled unless told otherwise;
// the Qt parent owns it.
QPushButton* Button(QWidget* parent, const char* name, const char* caption, bool enabled = true)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setEnabled(enabled);
    return button;
}

} // namespace

void TFormMain::CreateControls()
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Pylfex5"));
    setWindowIcon(StreamsPicture());
    resize(ClientWidth, ClientHeight);

    // The list is handed to the model below, so its order sets which index each picture has.
    ImageListView = {SendingPicture(), StoppedPicture()};

    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);

    // The model is parented to the form rather than the central widget.
    ProgressRows = new TProgressRows(ImageListView, this);
    ListProgress = new QTreeView(central);
    ListProgress->setObjectName(QStringLiteral("ListProgress"));
    ListProgress->setModel(ProgressRows);
    ListProgress->setRootIsDecorated(false);
    // Every row is as high as the first, so that no other row is measured or laid out to find its height.
    ListProgress->setUniformRowHeights(true);
    ListProgress->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Grid lines. Once items have a style sheet rule, selected items need one of their own, or a selected
    // row loses its texts.
    ListProgress->setStyleSheet(QStringLiteral(
        "QTreeView::item { border: 1px solid #d9d9d9; }"
        "QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }"));
    // Widths in pixels for columns 0 to 4.
    ListProgress->setColumnWidth(0, 250);
    ListProgress->setColumnWidth(1, 60);
    ListProgress->setColumnWidth(2, 74);
    ListProgress->setColumnWidth(3, 600);
    ListProgress->setColumnWidth(4, 150);
    // Stretch factor 1 gives the list all spare width, while the log keeps its fixed width.
    columns->addWidget(ListProgress, 1);

    InfoLog = new QPlainTextEdit(QStringLiteral("InfoLog"), central);
    InfoLog->setObjectName(QStringLiteral("InfoLog"));
    InfoLog->setFixedWidth(InfoLogWidth);
    // With no wrapping and both scroll bars always on, long lines scroll instead of reflowing.
    InfoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    InfoLog->setReadOnly(true);
    InfoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    InfoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    columns->addWidget(InfoLog);

    Panel1 = new QWidget(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    doStart = Button(Panel1, "doStart", "Start");
    // Stop and Status start disabled; StartAllStreams enables them.
    doStop = Button(Panel1, "doStop", "Stop", false);
    LabelLines = new QLabel(QStringLiteral("Not Started Yet"), Panel1);
    LabelLines->setObjectName(QStringLiteral("LabelLines"));
    LabelLines->setWordWrap(true);
    doStatus = Button(Panel1, "doStatus", "Status", false);
    doHelp = Button(Panel1, "doHelp", "Help");
    doAbout = Button(Panel1, "doAbout", "About");
    doHide = Button(Panel1, "doHide", "Hide");
    doSetings = Button(Panel1, "doSetings", "Settings");
    doExit = Button(Panel1, "doExit", "Exit");
    // Needs every panel child created above, since it measures them.
    PlacePanelControls();

    auto* rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The columns take all spare height; the panel below keeps the fixed height PlacePanelControls
    // gave it.
    rows->addLayout(columns, 1);
    rows->addWidget(Panel1);
    setCentralWidget(central);

    Status = statusBar();
    Status->setObjectName(QStringLiteral("Status"));

    // Created but not started here.
    MainTimer = new QTimer(this);
    MainTimer->setObjectName(QStringLiteral("MainTimer"));
    MainTimer->setInterval(MainTimerMs);
    connect(MainTimer, &QTimer::timeout, this, &TFormMain::MainTimerTimer);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    mPylfex = PopupMenu->addAction(QStringLiteral("Open Pylfex"));
    mPylfex->setObjectName(QStringLiteral("mPylfex"));
    mExit = PopupMenu->addAction(QStringLiteral("Exit Pylfex"));
    mExit->setObjectName(QStringLiteral("mExit"));

    TrayIcon = new QSystemTrayIcon(StreamsPicture(), this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setToolTip(QStringLiteral("Pylfex"));
    TrayIcon->setContextMenu(PopupMenu);
    // A function pointer, so each later check asks about the tray as it is then, not as it was at
    // construction.
    SystemTrayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
    // The icon is shown only if a tray exists now.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIcon->show();
    }

    connect(doStart, &QPushButton::clicked, this, &TFormMain::doStartClick);
    connect(doStop, &QPushButton::clicked, this, &TFormMain::doStopClick);
    connect(doStatus, &QPushButton::clicked, this, &TFormMain::doStatusClick);
    connect(doSetings, &QPushButton::clicked, this, &TFormMain::doSetingsClick);
    connect(doHelp, &QPushButton::clicked, this, &TFormMain::doHelpClick);
    connect(doAbout, &QPushButton::clicked, this, &TFormMain::doAboutClick);
    connect(doHide, &QPushButton::clicked, this, &TFormMain::doHideClick);
    connect(doExit, &QPushButton::clicked, this, &TFormMain::doExitClick);
    // The menu's Exit and the Exit button share one handler.
    connect(mExit, &QAction::triggered, this, &TFormMain::doExitClick);
    connect(mPylfex, &QAction::triggered, this, &TFormMain::mPylfexClick);
    // A single click toggles the window; a double click goes through TrayIconDblClick; other
    // activation reasons are ignored.
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            TrayIconClick();
        } else if (reason == QSystemTrayIcon::DoubleClick) {
            TrayIconDblClick();
        }
    });
}

// Left to right at fixed spots, so that a narrow window clips the panel instead of growing. The label is
// tall enough for its longest texts, wrapped at the window's font; the panel grows with it.
void TFormMain::PlacePanelControls()
{
    // Worst-case texts with every counter at its widest digit count, so the label never needs to
    // grow at run time.
    const QString longestStop = QStringLiteral(
        "Stopped after 99999:59:59, Maximum Streams 99999, Total Lines Sent 999,999,999,999,999, "
        "Not Delivered 999,999,999,999,999");
    const QString longestTexts[] = {
        QStringLiteral("Running for 99999:59:59, Current Streams 99999, Maximum Streams 99999\r\n"
                       "Total Lines 999,999,999,999,999"),
        longestStop + QStringLiteral("\r\n") + QString::fromLatin1(CountersNotSavedNote)};
    // The shown text is kept and put back below, so measuring leaves "Not Started Yet" on screen.
    const QString designText = LabelLines->text();
    int labelHeight = LabelMinHeight;
    for (const QString& text : longestTexts) {
        LabelLines->setText(text);
        // Wrapped height at LabelWidth; the tallest of the texts wins, never less than
        // LabelMinHeight.
        labelHeight = std::max(labelHeight, LabelLines->heightForWidth(LabelWidth));
    }
    LabelLines->setText(designText);

    // The design's size, unless the font needs more.
    const QPushButton* buttons[] = {doStart, doStop, doStatus, doHelp, doAbout, doHide, doSetings, doExit};
    QSize buttonSize(ButtonMinWidth, ButtonMinHeight);
    for (const QPushButton* button : buttons) {
        const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
        // A caption 60 pixels wide needs 60 + 2 * 10 = 80, more than 75, so every button becomes
        // 80 wide.
        buttonSize = buttonSize.expandedTo(QSize(textWidth + 2 * ButtonTextPadding, button->sizeHint().height()));
    }
    // For a label 34 high and buttons 27 high: max(34, 27) + 10 = 44, above 39, so the panel is 44
    // high.
    const int panelHeight = std::max(PanelMinHeight, std::max(labelHeight, buttonSize.height()) + 2 * PanelMargin);
    Panel1->setFixedHeight(panelHeight);

    int left = 4;
    for (QWidget* control : std::initializer_list<QWidget*>{doStart, doStop, LabelLines, doStatus, doHelp,
                                                            doAbout, doHide, doSetings, doExit}) {
        const QSize size = control == LabelLines ? QSize(LabelWidth, labelHeight) : buttonSize;
        // Each control is centred vertically: a 27-high button in a 44-high panel sits at (44 -
        // 27) / 2 = 8.
        control->setGeometry(left, (panelHeight - size.height()) / 2, size.width(), size.height());
        // With 75-wide buttons, Start is at 4 and Stop at 4 + 75 + 6 = 85.
        left += size.width() + ControlGap;
    }
}

void TFormMain::doStartClick()
{
    // Clears any earlier message, such as a help error.
    Status->clearMessage();
    StartAllStreams();
}

void TFormMain::doStopClick()
{
    try {
        StopAllStreams();
    } catch (...) {
        // A failed stop is logged, and Stop is re-enabled only while counters remain unsaved, so
        // the save can be tried again.
        ApplicationEventsException(std::current_exception());
        OfferSaveAgain();
    }
}

void TFormMain::doStatusClick()
{
    // A header line first, so the report that follows is marked in the log.
    AddInfoLog(0, lkLongTime, "Current Status");
    ReportStatus();
}

void TFormMain::SetRowImage(std::int32_t channel, int image)
{
    // Channel n maps to model row n - 1; service mode builds no rows.
    if (!ServiceMode) {
        ProgressRows->SetImage(channel - 1, image);
    }
}

void TFormMain::SetRowText(std::int32_t channel, TProgressColumn column, const std::string& text)
{
    if (!ServiceMode) {
        // Engine strings are ANSI and are converted for the model.
        ProgressRows->SetText(channel - 1, column, AnsiToQString(text));
    }
}

void TFormMain::ShowLineProgress(std::int32_t channel, const std::string& total, const std::string& lastLine)
{
    SetRowImage(channel, ImageActive);
    SetRowText(channel, pcTotal, total);
    SetRowText(channel, pcLastLine, lastLine);
}
