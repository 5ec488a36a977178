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

#include "frontp/channel_table.h"
#include "frontp/curve_table.h"
#include "gui/frontp_chart.h"
#include "gui/frontp_widgets.h"
#include "gui/grid_delegate.h"
#include "gui/frontp_window.h"

namespace psu {

namespace {

const QColor readoutColour(128, 0, 255);
const QColor voltTextColour(0, 0, 128);  // navy
const QColor currTextColour(64, 0, 0);

// The system's fixed-pitch font at a pixel height.
QFont fixedFont(int pixels) {
    // The height is set in pixels because the labels that use this font have fixed pixel
    // rectangles: the readouts put a 43 px font in a 44 px high label. A point size would grow
    // with the screen's resolution and could be cut off.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixels);
    return f;
}

// Returns the pointer it was given with its own type kept, so a widget, action or timer can be
// created, named and stored in one expression. The names carry meaning: colouredPanel selects by
// them, and gridCellText finds a grid's corner label by the grid's name plus "Corner".
template <typename W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A panel coloured by a style sheet that reaches the panel alone, so the edit and
// the scroll bar on it keep the ordinary look.
QFrame* colouredPanel(QWidget* parent, const char* name, const char* colour, const QRect& geometry) {
    // The object name must equal the one in the style sheet's selector, or the colour would not
    // apply. For panelv the rule becomes "QFrame#panelv { background-color: black; }". A bare
    // QFrame selector would also match labels on the panel, since QLabel derives from QFrame.
    auto* panel = named(new QFrame(parent), name);
    panel->setGeometry(geometry);
    panel->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; }")
                             .arg(QString::fromLatin1(name), QString::fromLatin1(colour)));
    return panel;
}

// The rectangle is relative to the panel and ends at y = 51, just above the edit and bar that the
// volt and ampere panels place from y = 53. The text passed in is a placeholder: FormCreate
// overwrites it through updateMeasurementDisplay(true) before the window is shown.
ClickLabel* readout(QWidget* parent, const char* name, const QString& text, const char* background) {
    auto* label = named(new ClickLabel(text, parent), name);
    label->setGeometry(1, 7, 208, 44);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(fixedFont(43));
    label->setStyleSheet(QStringLiteral("color: rgb(128, 0, 255); background-color: %1;")
                             .arg(QString::fromLatin1(background)));
    return label;
}

// Colours the text through the palette instead of a style sheet, so the label sets no background
// and the tab page shows through.
ClickLabel* statisticText(QWidget* parent, const char* name, const QRect& geometry, const QString& text,
                          const QColor& colour, int pixels) {
    auto* label = named(new ClickLabel(text, parent), name);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(fixedFont(pixels));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

// Rows and columns here exclude the headers, while setGridCellText and gridCellText count the
// header as row 0 and column 0. Their cell (col 2, row 3) is therefore item(2, 1) of the table.
QTableWidget* grid(QWidget* parent, const char* name, int rows, int cols) {
    auto* g = named(new QTableWidget(rows, cols, parent), name);
    QFont small = g->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    g->setFont(small);
    g->horizontalHeader()->setFont(small);
    g->verticalHeader()->setFont(small);
    // Fixed sections cannot be dragged by the user, but setColumnWidth still works on them. With
    // the horizontal scroll bar off, a caller must choose widths that fit inside the grid's own
    // width.
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->horizontalHeader()->setHighlightSections(false);
    g->verticalHeader()->setHighlightSections(false);
    g->horizontalHeader()->setFixedHeight(21);
    g->verticalHeader()->setDefaultSectionSize(21);
    g->verticalHeader()->setFixedWidth(34);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setTabKeyNavigation(true);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    return g;
}

}  // namespace

// The status tip appears in the window's status bar as a temporary message, which hides the
// permanent text in statusLabel_ while it is shown. setStatusText clears it, so a fresh
// measurement line replaces the hint.
void TPsuFrontpF::hint(QWidget* w, const QString& text) {
    w->setToolTip(text);
    w->setStatusTip(text);
}

// An overload of its own is needed because QAction is not a QWidget and the two share no base
// class with tips. For a menu entry the status tip shows while the entry is highlighted.
void TPsuFrontpF::hint(QAction* a, const QString& text) {
    a->setToolTip(text);
    a->setStatusTip(text);
}

// Runs first in the constructor. connectHandlers and FormCreate use the pointers set here without
// checking them, so a control they touch must exist when this returns. No handler is connected
// yet, so setting ranges, texts and states here sends nothing to the supply.
void TPsuFrontpF::buildLayout() {
    setWindowTitle(QString::fromLatin1(designCaption));
    // CustomizeWindowHint switches off the default title bar buttons, leaving those listed.
    // Maximize is left out, in keeping with the fixed window size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto* client = named(new QWidget(this), "client");
    // The design height includes the status bar, so its 23 pixels come off here. The same 23 is
    // the bar's fixed height below; change both together.
    client->setFixedSize(clientWidth, clientHeight - 23);
    setCentralWidget(client);

    frontstb = named(new QStatusBar(this), "frontstb");
    frontstb->setFixedHeight(23);
    frontstb->setSizeGripEnabled(false);
    statusLabel_ = named(new QLabel(QStringLiteral("text"), frontstb), "frontstbText");
    // Plain text keeps characters such as "<" in a status text from being read as markup.
    statusLabel_->setTextFormat(Qt::PlainText);
    frontstb->addWidget(statusLabel_, 1);
    setStatusBar(frontstb);

    buildReadouts(client);
    buildPages(client);
    buildMenu();

    Timer1 = named(new QTimer(this), "Timer1");
    // Only the interval is set here. FormCreate starts the timer once the context and readouts are
    // ready, and FormDestroy stops it.
    Timer1->setInterval(100);

    const QString filter = dialogFilter(QString::fromLatin1(fileFilter));
    // Both dialogs are created once and kept as long as the window. They get their start directory
    // in FormShow, from the data folder.
    OpenDialog1 = named(new QFileDialog(this), "OpenDialog1");
    OpenDialog1->setNameFilter(filter);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    SaveDialog1 = named(new QFileDialog(this), "SaveDialog1");
    SaveDialog1->setNameFilter(filter);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);

    // Not resizable: the client area keeps its design size under the menu bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// The volt and ampere panels hold the same controls at the same inner positions, as do the power
// and resistance panels. A click on a readout toggles its series in the chart.
void TPsuFrontpF::buildReadouts(QWidget* client) {
    panelv = colouredPanel(client, "panelv", "black", {18, 15, 216, 82});
    statv = readout(panelv, "statv", QStringLiteral("0.0001V"), "black");
    volted = named(new QLineEdit(QStringLiteral("0.0"), panelv), "volted");
    volted->setGeometry(7, 53, 80, 23);
    voltsb = named(new SetpointScrollBar(panelv), "voltsb");
    voltsb->setGeometry(95, 55, 113, 16);

    panela = colouredPanel(client, "panela", "black", {255, 15, 216, 82});
    stata = readout(panela, "stata", QStringLiteral("0.0001A"), "black");
    amped = named(new QLineEdit(QStringLiteral("0.0"), panela), "amped");
    amped->setGeometry(7, 53, 80, 23);
    ampssb = named(new SetpointScrollBar(panela), "ampssb");
    ampssb->setGeometry(95, 55, 113, 16);

    for (QScrollBar* bar : {voltsb, ampssb}) {
        // One bar unit is 0.1 V or 0.1 A: voltsbChange and ampssbChange divide the value by 10, so
        // 60 means 6.0 and 900 means 90.0. The maximum is provisional, and the limitsKnown message
        // replaces it with the supply's own.
        bar->setRange(0, 900);
        bar->setSingleStep(1);
    }

    panelp = colouredPanel(client, "panelp", "silver", {17, 107, 216, 50});
    statp = readout(panelp, "statp", QStringLiteral("0.0001W"), "silver");
    hint(statp, QStringLiteral("calculated power"));
    panelr = colouredPanel(client, "panelr", "silver", {255, 107, 216, 50});
    statr = readout(panelr, "statr", QStringLiteral("0.0001\u03A9"), "silver");

    Chart1 = named(new FrontpChart(client), "Chart1");
    Chart1->setGeometry(14, 184, 460, 208);
}

// The order of the build calls is the order of the tabs, since each of them appends its page. The
// pages are created without a parent, and addTab hands them to the tab widget.
void TPsuFrontpF::buildPages(QWidget* client) {
    fncpagect = named(new QTabWidget(client), "fncpagect");
    fncpagect->setGeometry(11, 438, 468, 264);
    fncpagect->setUsesScrollButtons(false);
    makeTabsCompact(fncpagect->tabBar());
    buildSequencePage();
    buildCurvePage();
    buildManualPage();
    buildStatisticPage();

    // Both lie over the right end of the tab row.
    runpan = named(new CaptionPanel(QStringLiteral("Status"), client), "runpan");
    // The two panels are children of the client, not of the tab widget, so their coordinates share
    // its origin: y = 438 is the top of the tab row, and x = 296 to 477 lies inside its span of 11
    // to 479.
    runpan->setGeometry(296, 438, 109, 21);
    QFont bold = runpan->captionLabel()->font();
    bold.setBold(true);
    runpan->captionLabel()->setFont(bold);
    outindpan = named(new CaptionPanel(QStringLiteral("Output"), client), "outindpan");
    outindpan->setGeometry(419, 438, 58, 21);
    // Overlapping siblings are drawn in stacking order. Below fncpagect the panels would be hidden
    // by it.
    runpan->raise();
    outindpan->raise();
}

void TPsuFrontpF::buildSequencePage() {
    tabprogram = named(new QWidget, "tabprogram");
    fncpagect->addTab(tabprogram, QStringLiteral("Sequence"));

    selprgl = named(new ClickLabel(QStringLiteral("Selected sequence"), tabprogram), "selprgl");
    QFont big = selprgl->font();
    big.setPixelSize(20);
    selprgl->setFont(big);
    selprgl->move(16, 24);
    selprgl->setFixedWidth(430);

    totaltimel = named(new QLabel(QStringLiteral("totaltimel"), tabprogram), "totaltimel");
    totaltimel->setTextFormat(Qt::PlainText);
    totaltimel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totaltimel->setGeometry(288, 50, 163, 18);

    programsgrid = grid(tabprogram, "programsgrid", channelCount, 6);
    programsgrid->setGeometry(3, 72, 453, 158);
    programsgrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    programsgrid->setHorizontalHeaderLabels(
        {QStringLiteral("Status"), QStringLiteral("ON"), QStringLiteral("OFF"), QStringLiteral("Blink"),
         QStringLiteral("Active"), QStringLiteral("Total")});
    // The fixed column is as wide as its caption needs; the Status column gives up the difference.
    const int channelWidth =
        std::max(34, programsgrid->verticalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Channel")) + 10);
    // Replaces the 34 pixels set by grid(). If the caption needs 50, Status shrinks from 111 to 95
    // and the total stays 448, which fits the 453 wide grid that has no scroll bars.
    programsgrid->verticalHeader()->setFixedWidth(channelWidth);
    const int widths[] = {111 - (channelWidth - 34), 64, 64, 61, 50, 64};
    for (int c = 0; c < 6; ++c) programsgrid->setColumnWidth(c, widths[c]);
    // Status is the runner's; Blink and Active are pick lists.
    const ColumnEditor text{ColumnEditor::Text, {}};
    // Both lists are indexed by table column, so entry 0 is Status and the channel header has no
    // entry. They must stay in step with the header labels and widths. setItemDelegate does not
    // take ownership, hence the grid as last argument.
    programsgrid->setItemDelegate(new GridCellDelegate(
        {Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight},
        {ColumnEditor{}, text, text,
         ColumnEditor{ColumnEditor::PickList, {QStringLiteral("Light"), QStringLiteral("Blink")}},
         ColumnEditor{ColumnEditor::PickList, {QStringLiteral("ON"), QStringLiteral("off")}}, text},
        programsgrid));
    setCornerCaption(programsgrid, QStringLiteral("Channel"));
    const auto rows = defaultChannelRows();
    // Row 0 is the header, so channel r takes its texts from rows[r - 1]. These texts are more
    // than decoration: FormShow calls storeChannelTable, and the records start from what the grid
    // shows.
    for (int r = 1; r <= channelCount; ++r) {
        setGridCellText(programsgrid, 0, r, QStringLiteral(" %1").arg(r));
        for (int c = channelcol::status; c <= channelcol::total; ++c)
            setGridCellText(programsgrid, c, r, QString::fromStdString(rows[r - 1].cell(c)));
    }
}

void TPsuFrontpF::buildCurvePage() {
    Tabcurve = named(new QWidget, "Tabcurve");
    fncpagect->addTab(Tabcurve, QStringLiteral("U / I curve"));

    vacurvesg = grid(Tabcurve, "vacurvesg", defaultCurveStepCount, 4);
    vacurvesg->setGeometry(16, 16, 349, 202);
    // The columns add up to 294 and the step header takes 34, which leaves 21 of the 349 pixels
    // for the scroll bar and frame. Keeping the bar visible means the layout does not shift when
    // the number of steps changes.
    vacurvesg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    vacurvesg->setHorizontalHeaderLabels({QStringLiteral("Runtime"), QStringLiteral("Duration"),
                                          QStringLiteral("voltage V"), QStringLiteral("current A")});
    const int widths[] = {94, 70, 64, 66};
    for (int c = 0; c < 4; ++c) vacurvesg->setColumnWidth(c, widths[c]);
    // Runtime is the runner's.
    const ColumnEditor text{ColumnEditor::Text, {}};
    vacurvesg->setItemDelegate(new GridCellDelegate({Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight},
                                                    {ColumnEditor{}, text, text, text}, vacurvesg));
    vacurvesg->setMouseTracking(true);  // hot-tracked header
    setCornerCaption(vacurvesg, QStringLiteral("Step"));
    const auto rows = defaultCurveRows();
    // Steps count from 1 like the grid rows, while the default rows count from 0. As with the
    // channels, storeCurveTable later fills the records from these cells.
    for (int s = 1; s <= defaultCurveStepCount; ++s) {
        const CurveRowTexts& row = rows[s - 1];
        setGridCellText(vacurvesg, curvecol::step, s, QString::number(s));
        // Even an empty text makes setGridCellText create the table item, so the cell exists from
        // the start.
        setGridCellText(vacurvesg, curvecol::runtime, s, QString());
        setGridCellText(vacurvesg, curvecol::duration, s, QString::fromStdString(row.duration));
        setGridCellText(vacurvesg, curvecol::voltage, s, QString::fromStdString(row.voltage));
        setGridCellText(vacurvesg, curvecol::current, s, QString::fromStdString(row.current));
    }

    insertva = named(new QPushButton(QStringLiteral("Insert"), Tabcurve), "insertva");
    insertva->setGeometry(376, 16, 80, 25);
    appendva = named(new QPushButton(QStringLiteral("Append"), Tabcurve), "appendva");
    appendva->setGeometry(376, 48, 80, 25);
    deleteva = named(new QPushButton(QStringLiteral("Delete"), Tabcurve), "deleteva");
    deleteva->setGeometry(376, 80, 80, 25);
    // Room for "%6.2fV %6.2fA" on two lines.
    vacurla = named(new QLabel(QStringLiteral("VA curve"), Tabcurve), "vacurla");
    vacurla->setTextFormat(Qt::PlainText);
    vacurla->setWordWrap(true);
    vacurla->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    vacurla->setGeometry(376, 120, 84, 40);
}

void TPsuFrontpF::buildManualPage() {
    Tabmanual = named(new QWidget, "Tabmanual");
    fncpagect->addTab(Tabmanual, QStringLiteral("Manual mode"));

    enablemanual = named(new QCheckBox(QStringLiteral("Ena&ble manual mode"), Tabmanual), "enablemanual");
    // The size has to be settled before the move below reads width(). With a width of 150, for
    // instance, the box starts at x = 294 and ends at 444.
    enablemanual->adjustSize();
    // Right edge as designed; the width is what the caption needs here.
    enablemanual->move(444 - enablemanual->width(), 24);

    manualcb = named(new QGroupBox(QStringLiteral(" Manual Outputs control "), Tabmanual), "manualcb");
    manualcb->setGeometry(8, 56, 440, 169);
    // Matches the unchecked box above; enablemanualChange switches the group from then on.
    // Disabling it also disables the output boxes and the Output button, because they are its
    // descendants.
    manualcb->setEnabled(false);

    outsgb = named(new QGroupBox(QStringLiteral(" &IO outputs "), manualcb), "outsgb");
    outsgb->setGeometry(40, 20, 376, 57);
    auto* row = new QHBoxLayout(outsgb);
    // The index k is also the bit number that outsgbItemClick flips in outMask. The third box has
    // k = 2, the caption 3 with Alt+3 as its shortcut, the name outsgbItem3 and the mask bit 4.
    for (int k = 0; k < 6; ++k) {
        auto* box = new QCheckBox(QStringLiteral(" &%1").arg(k + 1), outsgb);
        box->setObjectName(QStringLiteral("outsgbItem%1").arg(k + 1));
        row->addWidget(box);
        outsgbItems[static_cast<size_t>(k)] = box;
    }

    outpan = named(new CaptionPanel(QString(), manualcb), "outpan");
    // The panel is larger than the button in it and leaves a rim of 7 to 8 pixels. That rim shows
    // the green that updateMeasurementDisplay sets while the output is lit.
    outpan->setGeometry(311, 88, 105, 39);
    output = named(new QPushButton(QStringLiteral("&Output"), outpan), "output");
    // Being checkable makes the button hold its state: OutputChange runs on toggled and copies
    // isChecked() to outputOn.
    output->setCheckable(true);
    output->setGeometry(8, 8, 90, 23);
}

void TPsuFrontpF::buildStatisticPage() {
    Tabstatistic = named(new QWidget, "Tabstatistic");
    fncpagect->addTab(Tabstatistic, QStringLiteral("Statistic"));

    // Volts stand in the left column and amperes in the right, with maximum, mean and minimum from
    // top to bottom. The values have no captions, so the hints below tell them apart.
    // applyMeasurementTexts fills them in.
    smaxv = statisticText(Tabstatistic, "smaxv", {16, 24, 130, 22}, QStringLiteral("0.0001V"), voltTextColour, 21);
    smeav = statisticText(Tabstatistic, "smeav", {16, 64, 130, 22}, QStringLiteral("0.0001V"), voltTextColour, 21);
    sminv = statisticText(Tabstatistic, "sminv", {16, 104, 130, 22}, QStringLiteral("0.0001V"), voltTextColour, 21);
    smaxa = statisticText(Tabstatistic, "smaxa", {192, 24, 130, 22}, QStringLiteral("0.0001A"), currTextColour, 21);
    smeaa = statisticText(Tabstatistic, "smeaa", {192, 64, 130, 22}, QStringLiteral("0.0001A"), currTextColour, 21);
    smina = statisticText(Tabstatistic, "smina", {192, 104, 130, 22}, QStringLiteral("0.0001A"), currTextColour, 21);
    spointsl = statisticText(Tabstatistic, "spointsl", {16, 166, 130, 14}, QStringLiteral("0001"), voltTextColour, 13);
    hint(smaxv, QStringLiteral("maximum"));
    hint(smeav, QStringLiteral("mean"));
    hint(sminv, QStringLiteral("minimum"));
    hint(smaxa, QStringLiteral("maximum"));
    hint(smeaa, QStringLiteral("mean"));
    hint(smina, QStringLiteral("minimum"));
    hint(spointsl, QStringLiteral("measured points"));

    clearststb = named(new QPushButton(QStringLiteral("Cl&ear statistic"), Tabstatistic), "clearststb");
    clearststb->setGeometry(320, 157, 123, 25);

    zarnlab = named(new ClickLabel(QStringLiteral("by Zarn Calvork Service       ") + QString::fromLatin1(webAddress),
                                   Tabstatistic),
                    "zarnlab");
    // The label holds ordinary text, not a link of its own; the hand cursor shows that it can be
    // clicked, and zarnlabClick opens the address.
    zarnlab->setCursor(Qt::PointingHandCursor);
    QPalette pal = zarnlab->palette();
    pal.setColor(QPalette::WindowText, QColor(64, 0, 128));
    zarnlab->setPalette(pal);
    zarnlab->move(16, 209);
    zarnlab->adjustSize();
}

void TPsuFrontpF::buildMenu() {
    // menuBar() creates the window's menu bar on its first call and returns the same one
    // afterwards.
    frontmenu = named(menuBar(), "frontmenu");

    filemn = named(frontmenu->addMenu(QStringLiteral("&File")), "filemn");
    readtimingmn = named(filemn->addAction(QStringLiteral("Load sequence...")), "readtimingmn");
    hint(readtimingmn, QStringLiteral(" load sequence from file "));
    savetimesmn = named(filemn->addAction(QStringLiteral("Save actual sequence!")), "savetimesmn");
    hint(savetimesmn, QStringLiteral(" write actual seqence to last opened file - overwrites existing data "));
    saveasmn = named(filemn->addAction(QStringLiteral("Save actual sequence as...")), "saveasmn");
    hint(saveasmn, QStringLiteral("save actual sequence with different name "));
    filemn->addSeparator();
    savecfginimn = named(filemn->addAction(QStringLiteral("Save Current config!")), "savecfginimn");
    hint(savecfginimn, QStringLiteral(" save current configuration as default "));
    filemn->addSeparator();
    exitmn = named(filemn->addAction(QStringLiteral("E&xit")), "exitmn");

    settmn = named(frontmenu->addMenu(QStringLiteral("&Settings")), "settmn");
    commmn = named(settmn->addAction(QStringLiteral("Co&mmunication")), "commmn");
    connectmi = named(settmn->addAction(QStringLiteral("&Connect")), "connectmi");
    // The item's data holds the connection state that connectTag() reads: 2 is disconnected, 1 is
    // connected. connectmiClick chooses its command by it, and handleMessage changes it together
    // with the caption, so the two must be kept in step.
    connectmi->setData(2);
    settmn->addSeparator();
    opendatadirmn = named(settmn->addAction(QStringLiteral("Open folder with data")), "opendatadirmn");

    contrlm = named(frontmenu->addMenu(QStringLiteral("&Control")), "contrlm");
    // There is no connection at start, so the menu is off. handleMessage switches the menu and its
    // action as a pair when a connection starts or ends.
    contrlm->setEnabled(false);
    contrlm->menuAction()->setEnabled(false);
    // Timer1Timer rewrites this caption on each tick, to S&TOP while a sequence runs and back to
    // S&TART otherwise.
    statstopmenu = named(contrlm->addAction(QStringLiteral("S&TART")), "statstopmenu");
    hint(statstopmenu, QStringLiteral(" start / stop (pause) sequence "));
    contrlm->addSeparator();
    restartm = named(contrlm->addAction(QStringLiteral("&Restart")), "restartm");
    hint(restartm, QStringLiteral("restart sequence "));

    // An action placed directly in the menu bar, used as a display. FormCreate writes the start
    // time into it, and the timer then replaces that with the run time.
    runtimem = named(frontmenu->addAction(QStringLiteral("***")), "runtimem");
    hint(runtimem, QStringLiteral(" run time of sequence "));

    // Right-justified items. They have no action, so plain texts in the menu bar's
    // right corner, each as wide as the longest text written there.
    rightmenu = named(new QWidget(frontmenu), "rightmenu");
    auto* row = new QHBoxLayout(rightmenu);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(0);
    // Creates one label and reserves the width of its longest text plus 16 pixels, measured in the
    // label's own font. Without that, the corner would change width when timerinf goes from
    // "Disconnected" to "Not Connected" or to a time in ms.
    auto menuText = [&](const char* name, const QString& text, const QString& longest) {
        auto* label = named(new QLabel(text, rightmenu), name);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(longest) + 16);
        row->addWidget(label);
        return label;
    };
    // The sample has the same shape as the "hh:mm:ss  dd. MM." format that Timer1Timer writes. A
    // longer format there needs a longer sample here.
    datetimemn = menuText("datetimemn", QStringLiteral("NOW"), QStringLiteral("00:00:00  00. 00."));
    timerinf = menuText("timerinf", QStringLiteral("Disconnected"), QStringLiteral("Not Connected"));
    hint(timerinf, QStringLiteral(" communication status "));
    frontmenu->setCornerWidget(rightmenu, Qt::TopRightCorner);
}

}  // namespace psu
