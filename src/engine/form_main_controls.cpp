#include "engine/form_main.h"
#include "engine/info_log.h"
#include "engine/progress_list.h"
#include "platform/code_page.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int ClientWidth = 990;
constexpr int ClientHeight = 590;
constexpr int PanelHeight = 39;
constexpr int InfoLogWidth = 389;
constexpr int MainTimerMs = 500;

QIcon DotIcon(const QColor& color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(color.darker());
    painter.drawEllipse(2, 2, 12, 12);
    return QIcon(pixmap);
}

QIcon TrayPicture()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0, 90, 160));
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(24);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("P"));
    return QIcon(pixmap);
}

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
    setWindowIcon(TrayPicture());
    resize(ClientWidth, ClientHeight);

    ImageListView = {DotIcon(QColor(40, 170, 60)), DotIcon(QColor(150, 150, 150))};

    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);

    ListProgress = new QTreeWidget(central);
    ListProgress->setObjectName(QStringLiteral("ListProgress"));
    ListProgress->setHeaderLabels({"Name", "Clients", "Total", "Last Line", "Result"});
    ListProgress->setRootIsDecorated(false);
    ListProgress->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListProgress->setStyleSheet(QStringLiteral("QTreeWidget::item { border: 1px solid #d9d9d9; }"));
    ListProgress->setColumnWidth(0, 250);
    ListProgress->setColumnWidth(1, 60);
    ListProgress->setColumnWidth(2, 74);
    ListProgress->setColumnWidth(3, 600);
    ListProgress->setColumnWidth(4, 150);
    columns->addWidget(ListProgress, 1);

    InfoLog = new QPlainTextEdit(QStringLiteral("InfoLog"), central);
    InfoLog->setObjectName(QStringLiteral("InfoLog"));
    InfoLog->setFixedWidth(InfoLogWidth);
    InfoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    InfoLog->setReadOnly(true);
    InfoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    InfoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    columns->addWidget(InfoLog);

    Panel1 = new QWidget(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(PanelHeight);
    doStart = Button(Panel1, "doStart", "Start");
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
    // Placed left to right at fixed spots, so that a narrow window clips the panel instead of growing.
    int left = 4;
    for (QWidget* control : std::initializer_list<QWidget*>{doStart, doStop, LabelLines, doStatus, doHelp,
                                                            doAbout, doHide, doSetings, doExit}) {
        const int controlWidth = control == LabelLines ? 329 : 75;
        const int controlHeight = control == LabelLines ? 28 : 27;
        control->setGeometry(left, (PanelHeight - controlHeight) / 2, controlWidth, controlHeight);
        left += controlWidth + 6;
    }

    auto* rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addLayout(columns, 1);
    rows->addWidget(Panel1);
    setCentralWidget(central);

    Status = statusBar();
    Status->setObjectName(QStringLiteral("Status"));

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

    TrayIcon = new QSystemTrayIcon(TrayPicture(), this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setToolTip(QStringLiteral("Pylfex"));
    TrayIcon->setContextMenu(PopupMenu);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIcon->show();
    }

    connect(doStart, &QPushButton::clicked, this, &TFormMain::doStartClick);
    connect(doStop, &QPushButton::clicked, this, &TFormMain::doStopClick);
    connect(doStatus, &QPushButton::clicked, this, &TFormMain::doStatusClick);
    connect(doSetings, &QPushButton::clicked, this, &TFormMain::doSetingsClick);
    connect(doExit, &QPushButton::clicked, this, &QWidget::close);
    connect(mExit, &QAction::triggered, this, &QWidget::close);
    connect(mPylfex, &QAction::triggered, this, &TFormMain::mPylfexClick);
}

void TFormMain::doStartClick()
{
    Status->clearMessage();
    StartAllStreams();
}

void TFormMain::doStopClick()
{
    StopAllStreams();
}

void TFormMain::doStatusClick()
{
    AddInfoLog(0, lkLongTime, "Current Status");
    ReportStatus();
}

QTreeWidgetItem* TFormMain::ChannelRow(std::int32_t channel) const
{
    return ServiceMode ? nullptr : ListProgress->topLevelItem(channel - 1);
}

void TFormMain::SetRowImage(std::int32_t channel, int image)
{
    if (QTreeWidgetItem* row = ChannelRow(channel)) {
        row->setIcon(pcName, ImageListView[static_cast<std::size_t>(image)]);
    }
}

void TFormMain::SetRowText(std::int32_t channel, int column, const std::string& text)
{
    if (QTreeWidgetItem* row = ChannelRow(channel)) {
        row->setText(column, AnsiToQString(text));
    }
}

void TFormMain::ShowLineProgress(std::int32_t channel, const std::string& total, const std::string& lastLine)
{
    if (QTreeWidgetItem* row = ChannelRow(channel)) {
        row->setIcon(pcName, ImageListView[ImageActive]);
        row->setText(pcTotal, AnsiToQString(total));
        row->setText(pcLastLine, AnsiToQString(lastLine));
    }
}

void TFormMain::mPylfexClick()
{
    if (isVisible()) {
        return;
    }
    show();
    AddInfoLog(0, 2, "Pylfex Restored");
    // The offscreen platform has no window order to change.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        raise();
        activateWindow();
    }
}
