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
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>

#include "sequence/channel_table.h"
#include "sequence/curve_table.h"
#include "gui/measurement_chart.h"
#include "gui/panel_widgets.h"
#include "gui/grid_delegate.h"
#include "gui/front_panel_window.h"

namespace psu {

namespace {

const QColor readoutColour(128, 0, 255);
// The voltage statistics and the point count are drawn in this colour, the current statistics in
// the one below, so the two columns of the Statistic page can be told apart.
const QColor voltTextColour(0, 0, 128);  // navy
const QColor currTextColour(64, 0, 0);

// The system's fixed-pitch font at a pixel height.
QFont fixedFont(int pixels) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A pixel size, not a point size: the labels that take this font have fixed pixel geometry,
    // and a point size would grow with the screen's DPI and be cut off.
    f.setPixelSize(pixels);
    return f;
}

// Hands back the same pointer with its own type, so a widget, menu or action can be created, named
// and assigned in one expression. The name is more than a label for debugging: colouredPanel()
// selects its panel by it.
template <typename W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A panel coloured by a style sheet that reaches the panel alone, so the edit and
// the scroll bar on it keep the ordinary look.
QFrame* colouredPanel(QWidget* parent, const char* name, const char* colour, const QRect& geometry) {
    // The name is set here because the style sheet below finds the panel by it; renaming the panel
    // later would lose its background.
    auto* panel = named(new QFrame(parent), name);
    panel->setGeometry(geometry);
    // For "panelv" and "black" this gives "QFrame#panelv { background-color: black; }". Without
    // the #name part the rule would also match every QFrame inside the panel, and a QLabel is one.
    panel->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; }")
                             .arg(QString::fromLatin1(name), QString::fromLatin1(colour)));
    return panel;
}

// The large number of a measuring panel. The position is relative to the panel and the same in all
// four; it ends at y 51, just above the edit (y 53) and the scroll bar (y 55) of the voltage and
// current panels.
ClickLabel* readout(QWidget* parent, const char* name, const QString& text, const char* background) {
    auto* label = named(new ClickLabel(text, parent), name);
    label->setGeometry(1, 7, 208, 44);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(fixedFont(43));
    // The label gets a background of its own, so the caller passes the colour it gave the panel;
    // two different colours would show the label as a box.
    label->setStyleSheet(QStringLiteral("color: rgb(128, 0, 255); background-color: %1;")
                             .arg(QString::fromLatin1(background)));
    return label;
}

// Builds one figure of the Statistic page. Unlike readout() it colours the text through the
// palette and sets no background, so the page shows through.
ClickLabel* statisticText(QWidget* parent, const char* name, const QRect& geometry, const QString& text,
                          const QColor& colour, int pixels) {
    auto* label = named(new ClickLabel(text, parent), name);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(fixedFont(pixels));
    // This is a copy: changing it has no effect on the label until setPalette() gives it back.
    // WindowText is the role a label draws its text with.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

// The look shared by the channel grid and the curve grid. Column widths, captions, the vertical
// scroll bar and the delegate differ and are set by the page that asks for the grid.
QTableWidget* grid(QWidget* parent, const char* name, int rows, int cols) {
    auto* g = named(new QTableWidget(rows, cols, parent), name);
    QFont small = g->font();
    // Relative to the font the table starts with, so a 10 pt font becomes 9 pt. The headers get
    // the same font explicitly to match the cells.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    g->setFont(small);
    g->horizontalHeader()->setFont(small);
    g->verticalHeader()->setFont(small);
    // Fixed stops the user from dragging the sections; setColumnWidth() still works from code, and
    // the page builders rely on that.
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->horizontalHeader()->setHighlightSections(false);
    g->verticalHeader()->setHighlightSections(false);
    g->horizontalHeader()->setFixedHeight(21);
    g->verticalHeader()->setDefaultSectionSize(21);
    // Wide enough for step numbers. The channel grid replaces this with a width measured from its
    // corner caption.
    g->verticalHeader()->setFixedWidth(34);
    // With no horizontal scroll bar, the row header and the columns together must fit the width
    // given to the grid, or the last column is cut off. Check the sums in the page builders when
    // changing a width.
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setTabKeyNavigation(true);
    // At most one cell is selected, which fits the select handlers: they work on one current cell
    // and may move it to another column.
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    return g;
}

}  // namespace

// Gives the text twice: as a tooltip, and as the status tip that Qt shows in the window's status
// bar while the mouse is over the widget.
void FrontPanelWindow::hint(QWidget* w, const QString& text) {
    w->setToolTip(text);
    w->setStatusTip(text);
}

// Same for a menu action, which is not a widget. A QMenu shows tooltips only if told to, so for
// menu items the status tip is normally the one that is seen.
void FrontPanelWindow::hint(QAction* a, const QString& text) {
    a->setToolTip(text);
    a->setStatusTip(text);
}

// Creates the controls and sets their starting look, but connects nothing. It has to run before
// connectFileHandlers() and connectSequenceHandlers(), which use the actions, grids, buttons and
// dialogs made here.
void FrontPanelWindow::buildUi() {
    setWindowTitle(QString::fromLatin1(designCaption));
    // CustomizeWindowHint drops the default title bar buttons, so just the ones listed appear;
    // there is no maximise button, in keeping with the fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto* client = named(new QWidget(this), "client");
    // clientHeight includes the status bar, whose 23 pixels are taken off here. The number must
    // stay equal to the fixed height given to frontStatusBar below.
    client->setFixedSize(clientWidth, clientHeight - 23);
    setCentralWidget(client);

    frontStatusBar = named(new QStatusBar(this), "frontstb");
    frontStatusBar->setFixedHeight(23);
    frontStatusBar->setSizeGripEnabled(false);
    statusLabel_ = named(new QLabel(QStringLiteral("text"), frontStatusBar), "frontstbText");
    // File names and messages may contain characters such as < or &; as plain text they are shown
    // literally and not tried as markup.
    statusLabel_->setTextFormat(Qt::PlainText);
    // Added as a normal widget, not a permanent one, so the status bar hides it while a status tip
    // is shown and brings it back afterwards. The stretch of 1 gives it the whole width.
    frontStatusBar->addWidget(statusLabel_, 1);
    setStatusBar(frontStatusBar);

    buildReadouts(client);
    buildPages(client);
    buildMenu();

    tickTimer = named(new QTimer(this), "Timer1");
    // Ten ticks a second once it runs; only the interval is set here, the timer is not started.
    tickTimer->setInterval(100);

    const QString filter = dialogFilter(QString::fromLatin1(fileFilter));
    // Both dialogs are built once and run again for each question, so they keep their state, such
    // as the folder last visited, from one question to the next.
    openDialog = named(new QFileDialog(this), "OpenDialog1");
    openDialog->setNameFilter(filter);
    openDialog->setAcceptMode(QFileDialog::AcceptOpen);
    saveDialog = named(new QFileDialog(this), "SaveDialog1");
    saveDialog->setNameFilter(filter);
    saveDialog->setAcceptMode(QFileDialog::AcceptSave);

    // Not resizable: the client area keeps its design size under the menu bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void FrontPanelWindow::buildReadouts(QWidget* client) {
    voltagePanel = colouredPanel(client, "panelv", "black", {18, 15, 216, 82});
    voltageReadout = readout(voltagePanel, "statv", QStringLiteral("0.0001V"), "black");
    voltageEdit = named(new QLineEdit(QStringLiteral("0.0"), voltagePanel), "volted");
    voltageEdit->setGeometry(7, 53, 80, 23);
    voltageBar = named(new QScrollBar(Qt::Horizontal, voltagePanel), "voltsb");
    voltageBar->setGeometry(95, 55, 113, 16);

    currentPanel = colouredPanel(client, "panela", "black", {255, 15, 216, 82});
    currentReadout = readout(currentPanel, "stata", QStringLiteral("0.0001A"), "black");
    currentEdit = named(new QLineEdit(QStringLiteral("0.0"), currentPanel), "amped");
    currentEdit->setGeometry(7, 53, 80, 23);
    currentBar = named(new QScrollBar(Qt::Horizontal, currentPanel), "ampssb");
    currentBar->setGeometry(95, 55, 113, 16);

    // The same scale for both bars, 0 to 900 in steps of 1. With a page step of 0, a click beside
    // the handle does not move the value, and the handle is drawn at its smallest size.
    for (QScrollBar* bar : {voltageBar, currentBar}) {
        bar->setRange(0, 900);
        bar->setSingleStep(1);
        bar->setPageStep(0);
    }

    powerPanel = colouredPanel(client, "panelp", "silver", {17, 107, 216, 50});
    powerReadout = readout(powerPanel, "statp", QStringLiteral("0.0001W"), "silver");
    hint(powerReadout, QStringLiteral("calculated power"));
    resistancePanel = colouredPanel(client, "panelr", "silver", {255, 107, 216, 50});
    resistanceReadout = readout(resistancePanel, "statr", QStringLiteral("0.0001\u03A9"), "silver");

    chart = named(new MeasurementChart(client), "Chart1");
    chart->setGeometry(14, 184, 460, 208);
}

// The order of the four build calls is the order of the tabs, as each of them adds its page at the
// end.
void FrontPanelWindow::buildPages(QWidget* client) {
    pageTabs = named(new QTabWidget(client), "fncpagect");
    pageTabs->setGeometry(11, 438, 468, 264);
    // Without scroll buttons the tabs must fit by themselves. The tab widget begins at x 11 and
    // runStatePanel covers the row from x 296, so about 285 pixels are free; a longer caption or a
    // fifth tab could slip under it.
    pageTabs->setUsesScrollButtons(false);
    makeTabsCompact(pageTabs->tabBar());
    buildSequencePage();
    buildCurvePage();
    buildManualPage();
    buildStatisticPage();

    // Both lie over the right end of the tab row.
    runStatePanel = named(new CaptionPanel(QStringLiteral("Status"), client), "runpan");
    // The same y as the tab widget puts it level with the tabs. Its parent is the client area and
    // not a page, so it stays visible whichever tab is open.
    runStatePanel->setGeometry(296, 438, 109, 21);
    QFont bold = runStatePanel->captionLabel()->font();
    bold.setBold(true);
    runStatePanel->captionLabel()->setFont(bold);
    outputIndicator = named(new CaptionPanel(QStringLiteral("Output"), client), "outindpan");
    outputIndicator->setGeometry(419, 438, 58, 21);
    // The two panels and the tab widget are siblings that overlap, so the stacking order decides
    // which is seen; the panels must be on top.
    runStatePanel->raise();
    outputIndicator->raise();
}

void FrontPanelWindow::buildSequencePage() {
    // Created without a parent: addTab() hands the page to the tab widget, which then owns it. The
    // other pages do the same.
    sequencePage = named(new QWidget, "tabprogram");
    pageTabs->addTab(sequencePage, QStringLiteral("Sequence"));

    sequenceNameLabel = named(new ClickLabel(QStringLiteral("Selected sequence"), sequencePage), "selprgl");
    QFont big = sequenceNameLabel->font();
    big.setPixelSize(20);
    sequenceNameLabel->setFont(big);
    sequenceNameLabel->move(16, 24);
    // A fixed width keeps a long file name from running past the page; what does not fit is cut
    // off.
    sequenceNameLabel->setFixedWidth(430);

    totalTimeLabel = named(new QLabel(QStringLiteral("totaltimel"), sequencePage), "totaltimel");
    totalTimeLabel->setTextFormat(Qt::PlainText);
    totalTimeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totalTimeLabel->setGeometry(288, 50, 163, 18);

    channelTable = grid(sequencePage, "programsgrid", channelCount, 6);
    channelTable->setGeometry(3, 72, 453, 158);
    channelTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    channelTable->setHorizontalHeaderLabels(
        {QStringLiteral("Status"), QStringLiteral("ON"), QStringLiteral("OFF"), QStringLiteral("Blink"),
         QStringLiteral("Active"), QStringLiteral("Total")});
    // The fixed column is as wide as its caption needs; the Status column gives up the difference.
    const int channelWidth =
        std::max(34, channelTable->verticalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Channel")) + 10);
    channelTable->verticalHeader()->setFixedWidth(channelWidth);
    // What the header gains, Status loses, so the sum stays 145: a header of 34 leaves Status 111,
    // one of 62 leaves it 83. Header and columns then take 448 of the grid's 453 pixels. A caption
    // needing 145 or more would leave Status no width.
    const int widths[] = {111 - (channelWidth - 34), 64, 64, 61, 50, 64};
    for (int c = 0; c < 6; ++c) channelTable->setColumnWidth(c, widths[c]);
    // Status is the runner's; Blink and Active are pick lists.
    const ColumnEditor text{ColumnEditor::Text, {}};
    // Both lists go by column, from Status to Total, and need one entry for each of the six
    // columns. The table does not take ownership of a delegate, hence the table as its parent.
    // connectSequenceHandlers() looks the delegate up to connect its edit signal, so it must be in
    // place by then.
    channelTable->setItemDelegate(new GridCellDelegate(
        {Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight},
        {ColumnEditor{}, text, text,
         ColumnEditor{ColumnEditor::PickList, {QStringLiteral("Light"), QStringLiteral("Blink")}},
         ColumnEditor{ColumnEditor::PickList, {QStringLiteral("ON"), QStringLiteral("off")}}, text},
        channelTable));
    setCornerCaption(channelTable, QStringLiteral("Channel"));
    // These texts go to the grid only; records_ is not touched here.
    const auto rows = defaultChannelRows();
    for (int r = 1; r <= channelCount; ++r) {
        // Cell coordinates count from 1 here, and column 0 is the row header, so the channel
        // number goes there and Status is column 1. The rows array counts from 0, hence r - 1
        // below.
        setGridCellText(channelTable, 0, r, QStringLiteral(" %1").arg(r));
        for (int c = channelcol::status; c <= channelcol::total; ++c)
            setGridCellText(channelTable, c, r, QString::fromStdString(rows[r - 1].cell(c)));
    }
}

void FrontPanelWindow::buildCurvePage() {
    curvePage = named(new QWidget, "Tabcurve");
    pageTabs->addTab(curvePage, QStringLiteral("U / I curve"));

    // Only the starting number of rows: Insert, Append and Delete add and remove rows later, so
    // code that walks the steps should ask curveStepCount() and not use this constant.
    curveTable = grid(curvePage, "vacurvesg", defaultCurveStepCount, 4);
    curveTable->setGeometry(16, 16, 349, 202);
    curveTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    curveTable->setHorizontalHeaderLabels({QStringLiteral("Runtime"), QStringLiteral("Duration"),
                                          QStringLiteral("voltage V"), QStringLiteral("current A")});
    // With the 34 pixel header these come to 328 of the grid's 349, which leaves 21 for the frame
    // and the vertical scroll bar. That bar is shown permanently, so the space is needed even with
    // few steps.
    const int widths[] = {94, 70, 64, 66};
    for (int c = 0; c < 4; ++c) curveTable->setColumnWidth(c, widths[c]);
    // Runtime is the runner's.
    const ColumnEditor text{ColumnEditor::Text, {}};
    // One entry per column from Runtime to current A, as for the channel grid. The editors of the
    // text columns are the ones that get the key filter in connectSequenceHandlers().
    curveTable->setItemDelegate(new GridCellDelegate({Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight},
                                                    {ColumnEditor{}, text, text, text}, curveTable));
    curveTable->setMouseTracking(true);  // hot-tracked header
    setCornerCaption(curveTable, QStringLiteral("Step"));
    const auto rows = defaultCurveRows();
    for (int s = 1; s <= defaultCurveStepCount; ++s) {
        const CurveRowTexts& row = rows[s - 1];
        setGridCellText(curveTable, curvecol::step, s, QString::number(s));
        setGridCellText(curveTable, curvecol::runtime, s, QString());
        setGridCellText(curveTable, curvecol::duration, s, QString::fromStdString(row.duration));
        setGridCellText(curveTable, curvecol::voltage, s, QString::fromStdString(row.voltage));
        setGridCellText(curveTable, curvecol::current, s, QString::fromStdString(row.current));
    }

    insertStepButton = named(new QPushButton(QStringLiteral("Insert"), curvePage), "insertva");
    insertStepButton->setGeometry(376, 16, 80, 25);
    appendStepButton = named(new QPushButton(QStringLiteral("Append"), curvePage), "appendva");
    appendStepButton->setGeometry(376, 48, 80, 25);
    deleteStepButton = named(new QPushButton(QStringLiteral("Delete"), curvePage), "deleteva");
    deleteStepButton->setGeometry(376, 80, 80, 25);
    // Room for "%6.2fV %6.2fA" on two lines.
    currentStepLabel = named(new QLabel(QStringLiteral("VA curve"), curvePage), "vacurla");
    currentStepLabel->setTextFormat(Qt::PlainText);
    // Wrapping happens at spaces, so the voltage and the current each stay whole on a line of
    // their own.
    currentStepLabel->setWordWrap(true);
    currentStepLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    currentStepLabel->setGeometry(376, 120, 84, 40);
}

void FrontPanelWindow::buildManualPage() {
    manualPage = named(new QWidget, "Tabmanual");
    pageTabs->addTab(manualPage, QStringLiteral("Manual mode"));

    manualModeCheck = named(new QCheckBox(QStringLiteral("Ena&ble manual mode"), manualPage), "enablemanual");
    // The label of the box has to be measured before it is placed: a width of 120 puts it at x
    // 324, so that it ends at 444. Without this call width() would not yet reflect the caption.
    manualModeCheck->adjustSize();
    // Right edge as designed; the width is what the caption needs here.
    manualModeCheck->move(444 - manualModeCheck->width(), 24);

    manualGroup = named(new QGroupBox(QStringLiteral(" Manual Outputs control "), manualPage), "manualcb");
    manualGroup->setGeometry(8, 56, 440, 169);
    // Disabling the group disables everything inside it, the output line boxes and the Output
    // button included. It matches manualModeCheck, which starts unchecked.
    manualGroup->setEnabled(false);

    outputLinesGroup = named(new QGroupBox(QStringLiteral(" &IO outputs "), manualGroup), "outsgb");
    outputLinesGroup->setGeometry(40, 20, 376, 57);
    auto* row = new QHBoxLayout(outputLinesGroup);
    for (int k = 0; k < 6; ++k) {
        auto* box = new QCheckBox(QStringLiteral(" &%1").arg(k + 1), outputLinesGroup);
        box->setObjectName(QStringLiteral("outsgbItem%1").arg(k + 1));
        row->addWidget(box);
        // Captions and object names count from 1, the array from 0: box 6 is stored at index 5.
        outputLineChecks[static_cast<size_t>(k)] = box;
    }

    outputPanel = named(new CaptionPanel(QString(), manualGroup), "outpan");
    // Larger than the button in it, so a rim of 7 to 8 pixels of the panel stays visible around
    // the button.
    outputPanel->setGeometry(311, 88, 105, 39);
    outputButton = named(new QPushButton(QStringLiteral("&Output"), outputPanel), "output");
    // Checkable, so the button stays down after a click and its checked state can be read or set
    // like that of a check box.
    outputButton->setCheckable(true);
    outputButton->setGeometry(8, 8, 90, 23);
}

void FrontPanelWindow::buildStatisticPage() {
    statisticsPage = named(new QWidget, "Tabstatistic");
    pageTabs->addTab(statisticsPage, QStringLiteral("Statistic"));

    // Voltages stand at x 16 and currents at x 192; maximum, mean and minimum share the rows at y
    // 24, 64 and 104. The texts are placeholders until real values are written.
    maxVoltageLabel = statisticText(statisticsPage, "smaxv", {16, 24, 130, 22}, QStringLiteral("0.0001V"), voltTextColour, 21);
    meanVoltageLabel = statisticText(statisticsPage, "smeav", {16, 64, 130, 22}, QStringLiteral("0.0001V"), voltTextColour, 21);
    minVoltageLabel = statisticText(statisticsPage, "sminv", {16, 104, 130, 22}, QStringLiteral("0.0001V"), voltTextColour, 21);
    maxCurrentLabel = statisticText(statisticsPage, "smaxa", {192, 24, 130, 22}, QStringLiteral("0.0001A"), currTextColour, 21);
    meanCurrentLabel = statisticText(statisticsPage, "smeaa", {192, 64, 130, 22}, QStringLiteral("0.0001A"), currTextColour, 21);
    minCurrentLabel = statisticText(statisticsPage, "smina", {192, 104, 130, 22}, QStringLiteral("0.0001A"), currTextColour, 21);
    pointCountLabel = statisticText(statisticsPage, "spointsl", {16, 166, 130, 14}, QStringLiteral("0001"), voltTextColour, 13);
    hint(maxVoltageLabel, QStringLiteral("maximum"));
    hint(meanVoltageLabel, QStringLiteral("mean"));
    hint(minVoltageLabel, QStringLiteral("minimum"));
    hint(maxCurrentLabel, QStringLiteral("maximum"));
    hint(meanCurrentLabel, QStringLiteral("mean"));
    hint(minCurrentLabel, QStringLiteral("minimum"));
    hint(pointCountLabel, QStringLiteral("measured points"));

    clearStatisticsButton = named(new QPushButton(QStringLiteral("Cl&ear statistic"), statisticsPage), "clearststb");
    clearStatisticsButton->setGeometry(320, 157, 123, 25);

    vendorLink = named(new ClickLabel(QStringLiteral("by Zarn Calvork Service       ") + QString::fromLatin1(webAddress),
                                   statisticsPage),
                    "zarnlab");
    vendorLink->setCursor(Qt::PointingHandCursor);
    QPalette pal = vendorLink->palette();
    pal.setColor(QPalette::WindowText, QColor(64, 0, 128));
    vendorLink->setPalette(pal);
    vendorLink->move(16, 209);
    // Shrinks or widens the label to its text, so the hand cursor appears over the text and not
    // over empty page beside it.
    vendorLink->adjustSize();
}

void FrontPanelWindow::buildMenu() {
    // QMainWindow creates its menu bar at the first call of menuBar() and owns it; here it only
    // gets a name.
    mainMenu = named(menuBar(), "frontmenu");

    fileMenu = named(mainMenu->addMenu(QStringLiteral("&File")), "filemn");
    loadSequenceAction = named(fileMenu->addAction(QStringLiteral("Load sequence...")), "readtimingmn");
    hint(loadSequenceAction, QStringLiteral(" load sequence from file "));
    saveSequenceAction = named(fileMenu->addAction(QStringLiteral("Save actual sequence!")), "savetimesmn");
    hint(saveSequenceAction, QStringLiteral(" write actual seqence to last opened file - overwrites existing data "));
    saveSequenceAsAction = named(fileMenu->addAction(QStringLiteral("Save actual sequence as...")), "saveasmn");
    hint(saveSequenceAsAction, QStringLiteral("save actual sequence with different name "));
    fileMenu->addSeparator();
    saveConfigAction = named(fileMenu->addAction(QStringLiteral("Save Current config!")), "savecfginimn");
    hint(saveConfigAction, QStringLiteral(" save current configuration as default "));
    fileMenu->addSeparator();
    exitAction = named(fileMenu->addAction(QStringLiteral("E&xit")), "exitmn");

    settingsMenu = named(mainMenu->addMenu(QStringLiteral("&Settings")), "settmn");
    communicationAction = named(settingsMenu->addAction(QStringLiteral("Co&mmunication")), "commmn");
    connectAction = named(settingsMenu->addAction(QStringLiteral("&Connect")), "connectmi");
    // The tag starts in step with the "Disconnected" text that linkStatusLabel gets below.
    connectAction->setData(disconnectedTag);
    settingsMenu->addSeparator();
    openDataFolderAction = named(settingsMenu->addAction(QStringLiteral("Open folder with data")), "opendatadirmn");

    controlMenu = named(mainMenu->addMenu(QStringLiteral("&Control")), "contrlm");
    // Start and Restart cannot be chosen at first. The menu and the action that stands for its
    // title in the bar are both switched off, so the title is greyed too.
    controlMenu->setEnabled(false);
    controlMenu->menuAction()->setEnabled(false);
    startStopAction = named(controlMenu->addAction(QStringLiteral("S&TART")), "statstopmenu");
    hint(startStopAction, QStringLiteral(" start / stop (pause) sequence "));
    controlMenu->addSeparator();
    restartAction = named(controlMenu->addAction(QStringLiteral("&Restart")), "restartm");
    hint(restartAction, QStringLiteral("restart sequence "));

    // An action placed directly in the bar, with no menu below it, so its text can serve as a
    // display; the stars stand there until a run time is written.
    runTimeAction = named(mainMenu->addAction(QStringLiteral("***")), "runtimem");
    hint(runTimeAction, QStringLiteral(" run time of sequence "));

    // Right-justified items. They have no action, so plain texts in the menu bar's
    // right corner, each as wide as the longest text written there.
    menuCorner = named(new QWidget(mainMenu), "rightmenu");
    auto* row = new QHBoxLayout(menuCorner);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(0);
    auto menuText = [&](const char* name, const QString& text, const QString& longest) {
        auto* label = named(new QLabel(text, menuCorner), name);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        // Sized for the longest text plus 8 pixels on each side, so the neighbouring label does
        // not shift as the text changes. It is a minimum: a still longer text would widen the
        // label.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(longest) + 16);
        row->addWidget(label);
        return label;
    };
    dateTimeLabel = menuText("datetimemn", QStringLiteral("NOW"), QStringLiteral("00:00:00  00. 00."));
    // Measured with "Not Connected", which is longer than the text it starts with.
    linkStatusLabel = menuText("timerinf", QStringLiteral("Disconnected"), QStringLiteral("Not Connected"));
    hint(linkStatusLabel, QStringLiteral(" communication status "));
    mainMenu->setCornerWidget(menuCorner, Qt::TopRightCorner);
}

}  // namespace psu
