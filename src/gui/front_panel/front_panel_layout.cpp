// The front panel's controls: positions, captions, hints, fonts and colours.

#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>

#include "gui/front_panel/measurement_chart.h"
#include "gui/widgets/panel_widgets.h"
#include "gui/front_panel/front_panel_window.h"
#include "gui/history/history_window.h"
#include "gui/front_panel/curve_page.h"
#include "gui/front_panel/manual_page.h"
#include "gui/front_panel/readouts_page.h"
#include "gui/front_panel/sequence_page.h"
#include "gui/front_panel/statistics_page.h"
#include "gui/widgets/window_placement.h"

namespace psu {

namespace {

const QColor readoutColour(128, 0, 255);

}  // namespace

void FrontPanelWindow::hint(QAction* a, const QString& text) {
    a->setToolTip(text);
    a->setStatusTip(text);
}

void FrontPanelWindow::buildUi() {
    setWindowTitle(QString::fromLatin1(designCaption));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto* client = named(new QWidget, "client");
    client->setFixedSize(clientWidth, clientHeight - 23);
    // The whole design where the screen has room for it; on a smaller screen
    // (fitInto) the controls between the menu and the status line scroll, and the
    // status line stays in view.
    clientScroll = named(new FittingScrollArea(this), "clientscroll");
    clientScroll->setWidget(client);
    setCentralWidget(clientScroll);

    frontStatusBar = named(new QStatusBar(this), "frontstb");
    frontStatusBar->setFixedHeight(23);
    frontStatusBar->setSizeGripEnabled(false);
    statusLabel_ = named(new QLabel(QStringLiteral("text"), frontStatusBar), "frontstbText");
    statusLabel_->setTextFormat(Qt::PlainText);
    frontStatusBar->addWidget(new LabelHolder(statusLabel_, frontStatusBar), 1);
    setStatusBar(frontStatusBar);

    readouts_ = new ReadoutsPage(ctx_, client);
    buildChart(client);
    buildPages(client);
    buildMenu();

    tickTimer = named(new QTimer(this), "Timer1");
    tickTimer->setInterval(100);

    const QString filter = QString::fromLatin1(fileFilter);
    openDialog = named(new QFileDialog(this), "OpenDialog1");
    openDialog->setNameFilter(filter);
    openDialog->setAcceptMode(QFileDialog::AcceptOpen);
    saveDialog = named(new QFileDialog(this), "SaveDialog1");
    saveDialog->setNameFilter(filter);
    saveDialog->setAcceptMode(QFileDialog::AcceptSave);

    // Not resizable: the client area keeps its design size under the menu bar,
    // or the size that fitInto leaves it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void FrontPanelWindow::fitInto(QSize room) {
    const int menuHeight = mainMenu->heightForWidth(clientWidth) > 0 ? mainMenu->heightForWidth(clientWidth)
                                                                     : mainMenu->sizeHint().height();
    clientScroll->setRoom(room - QSize(0, menuHeight + frontStatusBar->height()));
    layout()->activate();
}

void FrontPanelWindow::buildChart(QWidget* client) {
    chart = named(new MeasurementChart(client), "Chart1");
    chart->setGeometry(14, 184, 460, 208);
    chart->exportFolder = ctx_.dataFolder;
    chart->messageCaption = ctx_.applicationTitle;
    chart->exportHeading = [this] { return runExportHeading(ctx_, windowTitle()); };
}

void FrontPanelWindow::buildPages(QWidget* client) {
    pageTabs = named(new QTabWidget(client), "fncpagect");
    pageTabs->setGeometry(11, 438, 468, 264);
    pageTabs->setUsesScrollButtons(false);
    makeTabsCompact(pageTabs->tabBar());
    sequencePage_ = new SequencePage(*ctx_.session, [this] { return sequenceRunning(); });
    pageTabs->addTab(sequencePage_, QStringLiteral("Sequence"));
    curvePage_ = new CurvePage(*ctx_.session, [this] { return sequenceRunning(); });
    curvePage_->announceStepCount();
    pageTabs->addTab(curvePage_, QStringLiteral("U / I curve"));
    manualPage_ = new ManualPage(ctx_);
    pageTabs->addTab(manualPage_, QStringLiteral("Manual mode"));
    statisticsPage_ = new StatisticsPage;
    pageTabs->addTab(statisticsPage_, QStringLiteral("Statistic"));

    // Both lie over the right end of the tab row.
    runStatePanel = named(new CaptionPanel(QStringLiteral("Status"), client), "runpan");
    runStatePanel->setGeometry(296, 438, 109, 21);
    QFont bold = runStatePanel->captionLabel()->font();
    bold.setBold(true);
    runStatePanel->captionLabel()->setFont(bold);
    outputIndicator = named(new CaptionPanel(QStringLiteral("Output"), client), "outindpan");
    outputIndicator->setGeometry(419, 438, 58, 21);
    runStatePanel->raise();
    outputIndicator->raise();

    // Ctrl+Tab and Ctrl+Shift+Tab turn the pages from anywhere in the window,
    // also from inside a grid, whose own Tab leaves it.
    auto* nextPage = named(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this), "nextpagesc");
    connect(nextPage, &QShortcut::activated, this, [this] { turnPage(1); });
    auto* previousPage = named(new QShortcut(this), "previouspagesc");
    previousPage->setKeys(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)});
    connect(previousPage, &QShortcut::activated, this, [this] { turnPage(-1); });
}

void FrontPanelWindow::turnPage(int step) {
    const int count = pageTabs->count();
    if (count == 0) return;
    pageTabs->setCurrentIndex(((pageTabs->currentIndex() + step) % count + count) % count);
}

void FrontPanelWindow::buildMenu() {
    mainMenu = named(menuBar(), "frontmenu");

    fileMenu = named(mainMenu->addMenu(QStringLiteral("&File")), "filemn");
    loadSequenceAction = named(fileMenu->addAction(QStringLiteral("Load sequence...")), "readtimingmn");
    hint(loadSequenceAction, QStringLiteral(" load sequence from file "));
    saveSequenceAction = named(fileMenu->addAction(QStringLiteral("Save actual sequence!")), "savetimesmn");
    hint(saveSequenceAction, QStringLiteral(" write actual seqence to last opened file - overwrites existing data "));
    saveSequenceAsAction = named(fileMenu->addAction(QStringLiteral("Save actual sequence as...")), "saveasmn");
    hint(saveSequenceAsAction, QStringLiteral("save actual sequence with different name "));
    fileMenu->addSeparator();
    openLogAction = named(fileMenu->addAction(QStringLiteral("Open measurement log...")), "openlogmn");
    hint(openLogAction, QStringLiteral(" show a measurement log file as a chart "));
    fileMenu->addSeparator();
    saveConfigAction = named(fileMenu->addAction(QStringLiteral("Save Current config!")), "savecfginimn");
    hint(saveConfigAction, QStringLiteral(" save current configuration as default "));
    fileMenu->addSeparator();
    exitAction = named(fileMenu->addAction(QStringLiteral("E&xit")), "exitmn");

    settingsMenu = named(mainMenu->addMenu(QStringLiteral("&Settings")), "settmn");
    communicationAction = named(settingsMenu->addAction(QStringLiteral("Co&mmunication")), "commmn");
    connectAction = named(settingsMenu->addAction(QStringLiteral("&Connect")), "connectmi");
    connectAction->setData(disconnectedTag);
    // Function keys: no mnemonic of any menu or page is a function key.
    connectAction->setShortcut(QKeySequence(Qt::Key_F6));
    settingsMenu->addSeparator();
    openDataFolderAction = named(settingsMenu->addAction(QStringLiteral("Open folder with data")), "opendatadirmn");
    historyAction = named(settingsMenu->addAction(QStringLiteral("History")), "historymn");
    hint(historyAction, QStringLiteral(" voltage, current and power since the program connected "));

    controlMenu = named(mainMenu->addMenu(QStringLiteral("&Control")), "contrlm");
    startStopAction = named(controlMenu->addAction(QStringLiteral("S&TART")), "statstopmenu");
    hint(startStopAction, QStringLiteral(" start / stop (pause) sequence "));
    startStopAction->setShortcut(QKeySequence(Qt::Key_F5));
    controlMenu->addSeparator();
    restartAction = named(controlMenu->addAction(QStringLiteral("&Restart")), "restartm");
    hint(restartAction, QStringLiteral("restart sequence "));
    // A shortcut works whatever its menu's state: the commands follow the menu.
    enableControlCommands(false);

    runTimeAction = named(mainMenu->addAction(QStringLiteral("***")), "runtimem");
    hint(runTimeAction, QStringLiteral(" run time of sequence "));

    // Right-justified items. They have no action, so plain texts in the menu bar's
    // right corner, each as wide as the longest text written there.
    menuCorner = named(new QWidget(mainMenu), "rightmenu");
    auto* row = new QHBoxLayout(menuCorner);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(0);
    auto menuText = [&](const char* name, const QString& text, const QString& longest) {
        auto* label = named(new MenuText(text, longest, menuCorner), name);
        row->addWidget(label);
        return label;
    };
    dateTimeLabel = menuText("datetimemn", QStringLiteral("NOW"), QStringLiteral("00:00:00  00. 00."));
    linkStatusLabel = menuText("timerinf", QStringLiteral("Disconnected"), QStringLiteral("Not Connected"));
    setHint(linkStatusLabel, QStringLiteral(" communication status "));
    mainMenu->setCornerWidget(menuCorner, Qt::TopRightCorner);
}

}  // namespace psu
