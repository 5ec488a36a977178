// The front panel's controls: positions, captions, hints, fonts and colours.

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "gui/front_panel/curve_page.h"
#include "gui/front_panel/front_panel_files.h"
#include "gui/front_panel/front_panel_window.h"
#include "gui/front_panel/manual_page.h"
#include "gui/front_panel/measurement_chart.h"
#include "gui/front_panel/readouts_page.h"
#include "gui/front_panel/sequence_page.h"
#include "gui/front_panel/statistics_page.h"
#include "gui/front_panel/status_line.h"
#include "gui/history/history_window.h"
#include "gui/widgets/error_report.h"
#include "gui/widgets/panel_widgets.h"
#include "gui/widgets/window_placement.h"

namespace psu {

namespace {
// Creates the window's widgets in fixed pixel positions and ties the menu items to the handlers in
// the window, the session and the file flows. buildUi runs once from the constructor and calls the
// other build steps in an order they depend on: the pages come before the file flows that hold
// references to them, and those come before the menu whose items call them. Later, fitInto shrinks
// the scrolling middle to the room a screen offers, and turnPage serves the two page shortcuts.
constexpr int clientWidth = 491;
constexpr int clientHeight = 736;  // below the menu bar, status bar included
constexpr const char* designCaption = "Zarn PSU control 4400";
}  // namespace

// Returns the item so that a caller can keep it for later changes of caption, data or enabled
// state. An empty hint leaves Qt's default tool tip and status tip in place, and an empty handler
// leaves the item unconnected.
QAction* FrontPanelWindow::addMenuItem(QMenu* menu, const QString& caption, const char* name, const QString& hint,
                                       std::function<void()> handler) {
    QAction* item = named(menu->addAction(caption), name);
    if (!hint.isEmpty()) {
        item->setToolTip(hint);
        item->setStatusTip(hint);
    }
    // The handler is captured by value: callers pass temporaries, and the connection needs its own
    // copy after this call returns.
    if (handler) connect(item, &QAction::triggered, this, [this, handler] { guarded(this, handler); });
    return item;
}

// Has to finish before connectHandlers and initialize, which use these widgets without checking
// them for null.
void FrontPanelWindow::buildUi() {
    setWindowTitle(QString::fromLatin1(designCaption));
    // CustomizeWindowHint turns off the default title bar set, so what is wanted is listed one by
    // one. The maximize button is left out because the window has a fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto* client = named(new QWidget, "client");
    // 736 less 23 for the status bar leaves 713 pixels for the controls. The 23 is the same height
    // that is fixed on the status bar below; change both together.
    client->setFixedSize(clientWidth, clientHeight - 23);
    // The whole design where the screen has room for it; on a smaller screen
    // (fitInto) the controls between the menu and the status line scroll, and the
    // status line stays in view.
    clientScroll_ = named(new FittingScrollArea(this), "clientscroll");
    clientScroll_->setWidget(client);
    setCentralWidget(clientScroll_);

    frontStatusBar_ = named(new QStatusBar(this), "frontstb");
    frontStatusBar_->setFixedHeight(23);
    frontStatusBar_->setSizeGripEnabled(false);
    statusLine_ = std::make_unique<StatusLine>(frontStatusBar_);
    setStatusBar(frontStatusBar_);

    readouts_ = new ReadoutsPage(ctx_, client);
    buildChart(client);
    buildPages(client);
    // Dereferences the two pages, so buildPages must have run.
    files_ = new FrontPanelFiles(ctx_, this, *sequencePage_, *curvePage_,
                                 [this](const QString& text) { setStatusText(text); });
    buildMenu();

    // Interval only. The timer starts at the end of initialize, when the session is connected and
    // the first texts are set, so no tick meets a half-built panel.
    tickTimer_ = named(new QTimer(this), "Timer1");
    tickTimer_->setInterval(100);

    // Not resizable: the client area keeps its design size under the menu bar,
    // or the size that fitInto leaves it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// The menu bar may wrap onto more rows at this width, so its height for the width counts first,
// and the size hint serves when that gives no positive value. With a room of 800 x 600 and a menu
// 22 high, the scroll area gets 800 x 555 (600 - 22 - 23).
void FrontPanelWindow::fitInto(QSize room) {
    const QMenuBar* menu = menuBar();
    const int menuHeight =
        menu->heightForWidth(clientWidth) > 0 ? menu->heightForWidth(clientWidth) : menu->sizeHint().height();
    clientScroll_->setRoom(room - QSize(0, menuHeight + frontStatusBar_->height()));
    // Applies the new size at once instead of when the event loop next handles the layout request.
    layout()->activate();
}

void FrontPanelWindow::buildChart(QWidget* client) {
    chart_ = named(new MeasurementChart(client), "Chart1");
    chart_->setGeometry(14, 184, 460, 208);
    chart_->exportFolder = ctx_.dataFolder;
    chart_->messageCaption = ctx_.applicationTitle;
    // A function rather than a stored heading: the window title is set later, in initialize, and
    // is read here at each call.
    chart_->exportHeading = [this] { return runExportHeading(ctx_, windowTitle()); };
}

void FrontPanelWindow::buildPages(QWidget* client) {
    pageTabs_ = named(new QTabWidget(client), "fncpagect");
    pageTabs_->setGeometry(11, 438, 468, 264);
    pageTabs_->setUsesScrollButtons(false);
    makeTabsCompact(pageTabs_->tabBar());
    // The page asks for the run state through this callback, which reads the link's snapshot at
    // each call, so it keeps no copy that could go stale.
    sequencePage_ = new SequencePage(*ctx_.session, [this] { return sequenceRunning(); });
    pageTabs_->addTab(sequencePage_, QStringLiteral("Sequence"));
    curvePage_ = new CurvePage(*ctx_.session, [this] { return sequenceRunning(); });
    curvePage_->announceStepCount();
    pageTabs_->addTab(curvePage_, QStringLiteral("U / I curve"));
    manualPage_ = new ManualPage(ctx_);
    pageTabs_->addTab(manualPage_, QStringLiteral("Manual mode"));
    statisticsPage_ = new StatisticsPage;
    pageTabs_->addTab(statisticsPage_, QStringLiteral("Statistic"));

    // Both lie over the right end of the tab row.
    runStatePanel_ = named(new CaptionPanel(QStringLiteral("Status"), client), "runpan");
    // Starts 285 pixels right of the tab widget's left edge (296 - 11). Tabs that together grow
    // wider than that, by a longer caption or another page, run underneath it.
    runStatePanel_->setGeometry(296, 438, 109, 21);
    QFont bold = runStatePanel_->captionLabel()->font();
    bold.setBold(true);
    runStatePanel_->captionLabel()->setFont(bold);
    outputIndicator_ = named(new CaptionPanel(QStringLiteral("Output"), client), "outindpan");
    outputIndicator_->setGeometry(419, 438, 58, 21);
    // The panels and the tab widget are siblings that overlap, so the stacking order decides which
    // is seen.
    runStatePanel_->raise();
    outputIndicator_->raise();

    // Ctrl+Tab and Ctrl+Shift+Tab turn the pages from anywhere in the window,
    // also from inside a grid, whose own Tab leaves it.
    auto* nextPage = named(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this), "nextpagesc");
    connect(nextPage, &QShortcut::activated, this, [this] { turnPage(1); });
    auto* previousPage = named(new QShortcut(this), "previouspagesc");
    // Qt commonly reports Shift+Tab as Backtab, but not in every case, so both forms are bound.
    previousPage->setKeys(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)});
    connect(previousPage, &QShortcut::activated, this, [this] { turnPage(-1); });
}

// Wraps at both ends. Adding count before the second remainder is needed because C++ keeps the
// sign: with four pages, a step of -1 from page 0 gives -1, then 3; a step of 1 from page 3 gives
// 0. The early return also avoids a division by zero.
void FrontPanelWindow::turnPage(int step) {
    const int count = pageTabs_->count();
    if (count == 0) return;
    pageTabs_->setCurrentIndex(((pageTabs_->currentIndex() + step) % count + count) % count);
}

void FrontPanelWindow::buildMenu() {
    QMenuBar* mainMenu = named(menuBar(), "frontmenu");
    // The lambdas below capture this by reference, which binds them to the object behind files_
    // and not to the local name, so they stay valid after this function returns.
    FrontPanelFiles& files = *files_;

    QMenu* fileMenu = named(mainMenu->addMenu(QStringLiteral("&File")), "filemn");
    addMenuItem(fileMenu, QStringLiteral("Load sequence..."), "readtimingmn",
                QStringLiteral(" load sequence from file "), [&files] { files.onLoadSequence(); });
    addMenuItem(fileMenu, QStringLiteral("Save actual sequence!"), "savetimesmn",
                QStringLiteral(" write actual seqence to last opened file - overwrites existing data "),
                [&files] { files.onSaveSequence(); });
    addMenuItem(fileMenu, QStringLiteral("Save actual sequence as..."), "saveasmn",
                QStringLiteral("save actual sequence with different name "), [&files] { files.onSaveSequenceAs(); });
    fileMenu->addSeparator();
    addMenuItem(fileMenu, QStringLiteral("Open measurement log..."), "openlogmn",
                QStringLiteral(" show a measurement log file as a chart "), [this] { onOpenMeasurementLog(); });
    fileMenu->addSeparator();
    addMenuItem(fileMenu, QStringLiteral("Save Current config!"), "savecfginimn",
                QStringLiteral(" save current configuration as default "), [&files] { files.onSaveConfig(); });
    fileMenu->addSeparator();
    // Goes through closeEvent, so it asks the same question as the title bar's close button.
    addMenuItem(fileMenu, QStringLiteral("E&xit"), "exitmn", {}, [this] { close(); });

    QMenu* settingsMenu = named(mainMenu->addMenu(QStringLiteral("&Settings")), "settmn");
    addMenuItem(settingsMenu, QStringLiteral("Co&mmunication"), "commmn", {}, [this] { onShowCommunication(); });
    connectAction_ =
        addMenuItem(settingsMenu, QStringLiteral("&Connect"), "connectmi", {}, [this] { onConnectToggle(); });
    // The tag, not the caption, is what onConnectToggle and onTick read as the connection state.
    // showConnection changes tag and caption together.
    connectAction_->setData(disconnectedTag);
    // Function keys: no mnemonic of any menu or page is a function key.
    connectAction_->setShortcut(QKeySequence(Qt::Key_F6));
    settingsMenu->addSeparator();
    addMenuItem(settingsMenu, QStringLiteral("Open folder with data"), "opendatadirmn", {},
                [&files] { files.onOpenDataFolder(); });
    addMenuItem(settingsMenu, QStringLiteral("History"), "historymn",
                QStringLiteral(" voltage, current and power since the program connected "),
                [this] { onShowHistory(); });

    controlMenu_ = named(mainMenu->addMenu(QStringLiteral("&Control")), "contrlm");
    // The panel shows what START/STOP and Restart end with from the session's
    // runChanged, as it shows a START that a script asked for.
    startStopAction_ =
        addMenuItem(controlMenu_, QStringLiteral("S&TART"), "statstopmenu",
                    QStringLiteral(" start / stop (pause) sequence "), [this] { ctx_.session->startStop(); });
    startStopAction_->setShortcut(QKeySequence(Qt::Key_F5));
    controlMenu_->addSeparator();
    // Kept as a member because enableControlCommands switches the action itself as well as its
    // menu, and restart() checks that state before triggering it.
    restartAction_ = addMenuItem(controlMenu_, QStringLiteral("&Restart"), "restartm",
                                 QStringLiteral("restart sequence "), [this] { ctx_.session->restart(); });
    // A shortcut works whatever its menu's state: the commands follow the menu.
    enableControlCommands(false);

    // An action placed directly in the menu bar, used as a display: it has no handler. initialize
    // replaces the stars with the run's start time, and each tick then writes the run time.
    runTimeAction_ = named(mainMenu->addAction(QStringLiteral("***")), "runtimem");
    runTimeAction_->setToolTip(QStringLiteral(" run time of sequence "));
    runTimeAction_->setStatusTip(QStringLiteral(" run time of sequence "));

    // Right-justified items. They have no action, so plain texts in the menu bar's
    // right corner, each as wide as the longest text written there.
    auto* menuCorner = named(new QWidget(mainMenu), "rightmenu");
    auto* row = new QHBoxLayout(menuCorner);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(0);
    auto menuText = [&](const char* name, const QString& text, const QString& longest) {
        auto* label = named(new MenuText(text, longest, menuCorner), name);
        row->addWidget(label);
        return label;
    };
    // The third text is a template with the same layout as the format in onTick, so the clock fits
    // without resizing the corner.
    dateTimeLabel_ = menuText("datetimemn", QStringLiteral("NOW"), QStringLiteral("00:00:00  00. 00."));
    // Later holds either a poll time such as " 45 ms" or "Not Connected", which is longer than the
    // initial text and therefore sets the width.
    linkStatusLabel_ = menuText("timerinf", QStringLiteral("Disconnected"), QStringLiteral("Not Connected"));
    setHint(linkStatusLabel_, QStringLiteral(" communication status "));
    mainMenu->setCornerWidget(menuCorner, Qt::TopRightCorner);
}

}  // namespace psu
