// The front panel's life cycle, its menu commands, the WM_FRONTP handler and the
// 100 ms tick.

#include "gui/frontp_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <mutex>

#include "gui/error_report.h"
#include "gui/frontp_chart.h"
#include "gui/frontp_widgets.h"
#include "gui/pause.h"
#include "psuutil/duration.h"
#include "psuutil/number_text.h"

namespace psu {

QString gridCellText(const QTableWidget* grid, int col, int row) {
    const QTableWidgetItem* item = nullptr;
    if (row == 0 && col == 0) {
        const auto* corner = grid->findChild<QLabel*>(grid->objectName() + QStringLiteral("Corner"));
        return corner ? corner->text() : QString();
    }
    if (row == 0)
        item = grid->horizontalHeaderItem(col - 1);
    else if (col == 0)
        item = grid->verticalHeaderItem(row - 1);
    else
        item = grid->item(row - 1, col - 1);
    return item ? item->text() : QString();
}

void setGridCellText(QTableWidget* grid, int col, int row, const QString& text) {
    if (row == 0 && col == 0) {
        if (auto* corner = grid->findChild<QLabel*>(grid->objectName() + QStringLiteral("Corner"))) corner->setText(text);
        return;
    }
    QTableWidgetItem* item = nullptr;
    if (row == 0) {
        item = grid->horizontalHeaderItem(col - 1);
        if (!item) grid->setHorizontalHeaderItem(col - 1, item = new QTableWidgetItem);
    } else if (col == 0) {
        item = grid->verticalHeaderItem(row - 1);
        if (!item) grid->setVerticalHeaderItem(row - 1, item = new QTableWidgetItem);
    } else {
        item = grid->item(row - 1, col - 1);
        if (!item) grid->setItem(row - 1, col - 1, item = new QTableWidgetItem);
    }
    item->setText(text);
}

TPsuFrontpF::TPsuFrontpF(AppContext& ctx, QWidget* parent) : QMainWindow(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("PsuFrontpF"));
    buildLayout();
    connectHandlers();
    FormCreate();
}

TPsuFrontpF::~TPsuFrontpF() { FormDestroy(); }

void TPsuFrontpF::FormCreate() {
    // When the session ends, the supply is handed back without a question.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { guarded(this, [this] { logOff(); }); });
    QCoreApplication::setOrganizationName(QString::fromLatin1(vendorName));
    // The start-up has read the options (with "/" as the option character) and
    // hands the title over in the context.
    if (!ctx_.title.isEmpty()) setWindowTitle(QString::fromLatin1(titledCaption) + ctx_.title);
    // Numbers are formatted and parsed with "." throughout; this covers what Qt
    // itself might format with the default locale.
    QLocale::setDefault(QLocale::c());
    ctx_.port->setReceiver(Wnd::Frontp, this);

    // Zeros in the readouts and a count of 0, then the demonstration points, and
    // statistics that start from nothing.
    stats_.stat.sampleCount = -1;
    updateMeasurementDisplay(true);
    Chart1->addDemonstrationPoints();
    stats_.stat.reset();
    stats_.log.reset();

    ctx_.dev->setVolt = 6.0;
    ctx_.dev->setCurr = 5.0;
    runStartTime = QDateTime::currentDateTime();
    runtimem->setText(runStartTime.toString(QStringLiteral("hh:mm:ss dd.MMM.yyyy")));
    sequenceFileName = ctx_.dataFolder + QStringLiteral("Default.time");

    Timer1->start();
}

void TPsuFrontpF::FormDestroy() {
    Timer1->stop();
    if (ctx_.port->receiver(Wnd::Frontp) == this) ctx_.port->setReceiver(Wnd::Frontp, nullptr);
}

void TPsuFrontpF::connectHandlers() {
    // Every handler runs inside guarded(): an error ends the handler with the
    // general error report and never reaches the event loop.
    auto on = [this](auto&& fn) { return [this, fn] { guarded(this, fn); }; };

    connect(exitmn, &QAction::triggered, this, on([this] { exitmnClick(); }));
    connect(commmn, &QAction::triggered, this, on([this] { commmnClick(); }));
    connect(connectmi, &QAction::triggered, this, on([this] { connectmiClick(); }));
    connect(zarnlab, &ClickLabel::clicked, this, on([this] { zarnlabClick(); }));
    connect(Timer1, &QTimer::timeout, this, on([this] { Timer1Timer(); }));

    connect(voltsb, &QScrollBar::valueChanged, this, on([this] { voltsbChange(); }));
    connect(ampssb, &QScrollBar::valueChanged, this, on([this] { ampssbChange(); }));
    volted->installEventFilter(this);
    amped->installEventFilter(this);
    connect(statv, &ClickLabel::clicked, this, on([this] { statvClick(); }));
    connect(stata, &ClickLabel::clicked, this, on([this] { stataClick(); }));
    connect(statp, &ClickLabel::clicked, this, on([this] { statpClick(); }));
    connect(statr, &ClickLabel::clicked, this, on([this] { statrClick(); }));
    for (ClickLabel* text : {smaxv, smeav, sminv, smaxa, smeaa, smina, spointsl})
        connect(text, &ClickLabel::clicked, this, on([this] { statvClick(); }));

    connect(clearststb, &QPushButton::clicked, this, on([this] { clearststbClick(); }));
    connect(Chart1, &FrontpChart::doubleClicked, this, on([this] { Chart1DblClick(); }));

    connect(enablemanual, &QCheckBox::toggled, this, on([this] { enablemanualChange(); }));
    for (int k = 0; k < 6; ++k) {
        // clicked: the user's clicks only; the runner sets the boxes without it.
        connect(outsgbItems[static_cast<size_t>(k)], &QCheckBox::clicked, this, on([this, k] { outsgbItemClick(k); }));
    }
    connect(output, &QPushButton::toggled, this, on([this] { OutputChange(); }));
    connectFileHandlers();
    connectSequenceHandlers();
}

void TPsuFrontpF::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    guarded(this, [this] { FormShow(); });
}

void TPsuFrontpF::FormShow() {
    if (QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    volted->setText(QString::fromStdString(formatFixed(ctx_.dev->setVolt, 0, 2)));
    amped->setText(QString::fromStdString(formatFixed(ctx_.dev->setCurr, 0, 2)));
    // A position that changes runs the bar's handler.
    voltsb->setValue(barPosition(ctx_.dev->setVolt));
    ampssb->setValue(barPosition(ctx_.dev->setCurr));
    fncpagect->setCurrentWidget(tabprogram);
    OpenDialog1->setDirectory(ctx_.dataFolder);
    SaveDialog1->setDirectory(ctx_.dataFolder);
    // The records start as the grids show them.
    storeChannelTable();
    storeCurveTable();
}

void TPsuFrontpF::closeEvent(QCloseEvent* event) {
    if (!closeConfirmed_) {
        bool yes = false;
        guarded(this, [this, &yes] { yes = FormCloseQuery(); });
        if (!yes) {
            event->ignore();
            return;
        }
    }
    event->accept();
    QMainWindow::closeEvent(event);
    if (!closedEmitted_) {
        closedEmitted_ = true;
        emit closed();
    }
}

bool TPsuFrontpF::FormCloseQuery() {
    // A second close request while the question or the pause is still running.
    if (askingClose_) return false;
    askingClose_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{askingClose_};

    QMessageBox box(QMessageBox::Question, QStringLiteral("Warning!"), QStringLiteral("Do you want to close?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("closeQuestion"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    const int answer = box.exec();
    // A log-off came in while the question was open: it has disconnected already.
    if (closeConfirmed_) return true;
    if (answer != QMessageBox::Yes) return false;
    closeConfirmed_ = true;
    sendComm(comm::disconnect);
    pauseWithMessages(200);
    return true;
}

void TPsuFrontpF::closeWithoutQuestion() {
    closeConfirmed_ = true;
    // An open question box goes away unanswered.
    if (auto* box = findChild<QMessageBox*>(QStringLiteral("closeQuestion"))) box->reject();
    if (!close() && !closedEmitted_) {
        closedEmitted_ = true;
        emit closed();
    }
}

void TPsuFrontpF::logOff() {
    sendComm(comm::disconnect);
    pauseWithMessages(50);
}

void TPsuFrontpF::exitmnClick() { close(); }

void TPsuFrontpF::commmnClick() {
    if (!commWindow_) return;
    commWindow_->show();
    commWindow_->raise();
    commWindow_->activateWindow();
}

void TPsuFrontpF::connectmiClick() {
    switch (connectTag()) {
    case 1:
        sendComm(comm::disconnect);
        break;
    case 2:
        sendComm(comm::connect);
        pauseWithMessages(1);
        sendComm(comm::uncheckDetailed);
        break;
    default:
        break;
    }
}

void TPsuFrontpF::zarnlabClick() {
    // Straight to the desktop's URL handler: no shell, no command line; a failure is ignored.
    (void)QDesktopServices::openUrl(QUrl(QString::fromLatin1(webAddress)));
}

void TPsuFrontpF::handleMessage(int code, std::intptr_t lParam) {
    guarded(this, [&] {
        switch (code) {
        case frontp::pollDone:
            chartPointPending = false;
            updateMeasurementDisplay(false);
            timerinf->setText(QString::asprintf("%3d ms", static_cast<int>(lParam)));
            if (seqRunning()) evaluateSequence();
            break;
        case frontp::connectionStarted:
            connectmi->setText(QStringLiteral("&Disconnect"));
            connectmi->setData(1);
            contrlm->setEnabled(true);
            contrlm->menuAction()->setEnabled(true);
            break;
        case frontp::connectionEnded:
            connectmi->setText(QStringLiteral("&Connect"));
            connectmi->setData(2);
            contrlm->setEnabled(false);
            contrlm->menuAction()->setEnabled(false);
            timerinf->setText(QStringLiteral("Not Connected"));
            break;
        case frontp::limitsKnown: {
            double voltMax = 0.0;
            double currMax = 0.0;
            {
                std::lock_guard<std::mutex> lock(ctx_.link->exchLock);
                voltMax = ctx_.dev->voltMax;
                currMax = ctx_.dev->currMax;
            }
            // A limit that did not parse (-320000) must not drag the bars below 0:
            // the maximum stays at least the minimum, and the set-point follows to 0.
            const int voltBefore = voltsb->value();
            const int currBefore = ampssb->value();
            voltsb->setMaximum(std::max(0, barPosition(voltMax)));
            ampssb->setMaximum(std::max(0, barPosition(currMax)));
            // The supply comes out of its reset with its own set-points: it gets the
            // ones the panel shows, once. A bar that clamped has sent them already.
            if (voltsb->value() == voltBefore && ampssb->value() == currBefore) sendComm(comm::queueSetpoints);
            break;
        }
        case frontp::measurementReport:
            chartPointPending = true;
            updateMeasurementDisplay(true);
            break;
        default:
            break;
        }
    });
}

void TPsuFrontpF::Timer1Timer() {
    int32_t run = 0;
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(ctx_.link->exchLock);
        run = ctx_.dev->runSeconds;
        running = ctx_.dev->seqRunning;
    }
    runtimem->setText(QString::fromStdString(formatDurationLong(run)));
    // One log row per multiple of six minutes of run time; writeLogRow skips a value already logged.
    if (static_cast<uint32_t>(run) % 360 == 0) writeLogRow(false);
    if (connectTag() == 2) {
        if (running) {
            runpan->setCaption(QStringLiteral("FAILED"));
            runpan->setColour(Qt::red);
        }
    } else if (running) {
        runpan->setCaption(QStringLiteral("Running"));
        runpan->setColour(Qt::yellow);
    } else {
        runpan->setCaption(QStringLiteral("Stopped"));
        runpan->setColour(QColor());
    }
    datetimemn->setText(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss  dd. MM.")));
    statstopmenu->setText(running ? QStringLiteral("S&TOP") : QStringLiteral("S&TART"));
}

void TPsuFrontpF::sendComm(int code) { ctx_.port->send(Wnd::Comm, code, 0); }

int TPsuFrontpF::connectTag() const { return connectmi->data().toInt(); }

QString TPsuFrontpF::statusText() const { return statusLabel_->text(); }

void TPsuFrontpF::setStatusText(const QString& text) {
    // A new text replaces a hint that is being shown.
    frontstb->clearMessage();
    statusLabel_->setText(text);
}

bool TPsuFrontpF::seqRunning() const {
    std::lock_guard<std::mutex> lock(ctx_.link->exchLock);
    return ctx_.dev->seqRunning;
}

int32_t TPsuFrontpF::outMask() const {
    std::lock_guard<std::mutex> lock(ctx_.link->exchLock);
    return ctx_.dev->outMask;
}

void TPsuFrontpF::setOutMask(int32_t mask) {
    std::lock_guard<std::mutex> lock(ctx_.link->exchLock);
    ctx_.dev->outMask = mask;
}

}  // namespace psu
