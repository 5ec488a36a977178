// The front panel's life cycle, its menu commands, what the session says of the
// connection, and the 100 ms tick.

#include "gui/front_panel/front_panel_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "gui/widgets/error_report.h"
#include "gui/front_panel/manual_page.h"
#include "gui/front_panel/measurement_chart.h"
#include "gui/front_panel/paint_pacer.h"
#include "gui/widgets/panel_widgets.h"
#include "gui/widgets/pause.h"
#include "gui/front_panel/readouts_page.h"
#include "gui/front_panel/sequence_page.h"
#include "util/duration.h"
#include "util/number_text.h"

namespace psu {

FrontPanelWindow::FrontPanelWindow(AppContext& ctx, QWidget* parent) : QMainWindow(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("PsuFrontpF"));
    buildUi();
    connectHandlers();
    initialize();
    // The readouts and the chart change ten times a second: one paint pass
    // per 100 ms shows every change. Owned by the window.
    new PaintPacer(this, 100);
}

FrontPanelWindow::~FrontPanelWindow() {
    shutDown();
    // The pages hold on to this window (its tables, whether a run is going): they
    // go while it is whole, so that a cell editor that commits as it closes finds
    // it so, and not half destroyed among the other children.
    delete pageTabs;
}

void FrontPanelWindow::initialize() {
    // When the session ends, the supply is handed back without a question.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { guarded(this, [this] { logOff(); }); });
    QCoreApplication::setOrganizationName(QString::fromLatin1(vendorName));
    // The start-up has read the options (with "/" as the option character) and
    // hands the title over in the context.
    if (!ctx_.title.isEmpty()) setWindowTitle(QString::fromLatin1(titledCaption) + ctx_.title);
    // Numbers are formatted and parsed with "." throughout; this covers what Qt
    // itself might format with the default locale.
    QLocale::setDefault(QLocale::c());

    SupplySession& session = *ctx_.session;
    session.setFiles(ctx_.dataFolder, ctx_.title);
    // The tick takes the session's deliveries (onTick): a pass never wakes the
    // window thread, and readings and tick cost one wake-up per 100 ms. A session
    // without a thread of its own (tests) handles the passes on this thread, and
    // each measurement report is shown as it is handled. The session's thread
    // is stopped before the window goes, so this never runs on a window half gone.
    connect(
        &session, &SupplySession::deliveryReady, this,
        [this] {
            if (QThread::currentThread() == thread()) guarded(this, [this] { showWaitingDelivery(); });
        },
        Qt::DirectConnection);
    connect(&session, &SupplySession::sequenceLoaded, this,
            [this](const QString& name, int steps) { guarded(this, [&] { onSequenceLoaded(name, steps); }); });
    connect(&session, &SupplySession::runChanged, this,
            [this](const SequenceEvaluation& ev) { guarded(this, [&] { showEvaluation(ev); }); });
    connect(&session, &SupplySession::setpointsChanged, this,
            [this] { guarded(this, [this] { showSetpointsInForce(); }); });
    connect(&session, &SupplySession::logRowDone, this,
            [this](const LogRowResult& result) { guarded(this, [&] { onLogRowDone(result); }); });
    connectSession();

    // Zeros in the readouts and a count of 0, then the demonstration points, and
    // statistics that start from nothing.
    {
        const SessionDelivery first = session.startupDelivery();
        applyMeasurementTexts(first.latest, first.update, true);
    }
    chart->addDemonstrationPoints();

    session.setStartSetpoints(6.0, 5.0);
    session.markRunStart();
    runTimeAction->setText(runState().runStartTime.toString(QStringLiteral("hh:mm:ss dd.MMM.yyyy")));
    setSequenceFileName(ctx_.dataFolder + QStringLiteral("Default.time"));

    tickTimer->start();
}

void FrontPanelWindow::shutDown() { tickTimer->stop(); }

void FrontPanelWindow::connectSession() {
    SupplySession& session = *ctx_.session;
    connect(&session, &SupplySession::connectionChanged, this,
            [this](bool connected) { guarded(this, [&] { showConnection(connected); }); });
    connect(&session, &SupplySession::limitsApplied, this,
            [this](const SetpointBars& bars) { guarded(this, [&] { readouts_->followSetpoints(bars); }); });
    // The session has put link events beside the measurement log; a failure there shows here.
    connect(&session, &SupplySession::linkEvent, this, [this](const QString&, const QString& eventsFileError) {
        guarded(this, [&] { showEventsFileOutcome(eventsFileError); });
    });
    // A failed connection is said on the status line as well.
    connect(&session, &SupplySession::logEntry, this,
            [this](const QString& entry) { guarded(this, [&] { onCommLogEntry(entry); }); });
}

void FrontPanelWindow::showConnection(bool connected) {
    connectAction->setText(connected ? QStringLiteral("&Disconnect") : QStringLiteral("&Connect"));
    connectAction->setData(connected ? connectedTag : disconnectedTag);
    enableControlCommands(connected);
    if (!connected) linkStatusLabel->setTextKeepingSize(QStringLiteral("Not Connected"));
}

void FrontPanelWindow::connectHandlers() {
    // Every handler runs inside guarded(): an error ends the handler with the
    // general error report and never reaches the event loop.
    auto on = [this](auto&& fn) { return [this, fn] { guarded(this, fn); }; };

    connect(exitAction, &QAction::triggered, this, on([this] { onExit(); }));
    connect(communicationAction, &QAction::triggered, this, on([this] { onShowCommunication(); }));
    connect(connectAction, &QAction::triggered, this, on([this] { onConnectToggle(); }));
    connect(tickTimer, &QTimer::timeout, this, on([this] { onTick(); }));

    connect(readouts_, &ReadoutsPage::seriesToggled, this, [this](int index) { chart->toggleSeries(index); });
    connect(statisticsPage_, &StatisticsPage::statisticClicked, this,
            [this] { chart->toggleSeries(MeasurementChart::voltageIndex); });
    connect(statisticsPage_, &StatisticsPage::clearRequested, this, on([this] { onClearStatistics(); }));
    connect(chart, &MeasurementChart::doubleClicked, this, on([this] { onChartDoubleClicked(); }));
    connectFileHandlers();
    connect(historyAction, &QAction::triggered, this, on([this] { onShowHistory(); }));
    connect(openLogAction, &QAction::triggered, this, on([this] { onOpenMeasurementLog(); }));
    connect(startStopAction, &QAction::triggered, this, on([this] { onStartStop(); }));
    connect(restartAction, &QAction::triggered, this, on([this] { onRestart(); }));
}

void FrontPanelWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    guarded(this, [this] { onFirstShow(); });
}

void FrontPanelWindow::onFirstShow() {
    readouts_->placeBarsAtSetpoints();
    pageTabs->setCurrentWidget(sequencePage_);
    // A dialog given a folder that does not exist opens in the current one.
    QDir().mkpath(ctx_.dataFolder);
    openDialog->setDirectory(ctx_.dataFolder);
    saveDialog->setDirectory(ctx_.dataFolder);
    // The records start as the grids show them.
    storeChannelTable();
    storeCurveTable();
}

void FrontPanelWindow::closeEvent(QCloseEvent* event) {
    if (!closeConfirmed_) {
        bool yes = false;
        guarded(this, [this, &yes] { yes = confirmClose(); });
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

bool FrontPanelWindow::confirmClose() {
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
    ctx_.session->programEnding();
    ctx_.session->disconnectSupply();
    pauseWithMessages(200);
    return true;
}

void FrontPanelWindow::closeWithoutQuestion() {
    closeConfirmed_ = true;
    // An open question box goes away unanswered.
    if (auto* box = findChild<QMessageBox*>(QStringLiteral("closeQuestion"))) box->reject();
    if (!close() && !closedEmitted_) {
        closedEmitted_ = true;
        emit closed();
    }
}

void FrontPanelWindow::endWithoutQuestion() {
    closeConfirmed_ = true;
    logOff();
    closeWithoutQuestion();
}

void FrontPanelWindow::logOff() {
    ctx_.session->programEnding();
    ctx_.session->disconnectSupply();
    pauseWithMessages(50);
}

void FrontPanelWindow::onExit() { close(); }

void FrontPanelWindow::onShowCommunication() {
    if (!commWindow_) return;
    commWindow_->show();
    commWindow_->raise();
    commWindow_->activateWindow();
}

void FrontPanelWindow::onConnectToggle() {
    switch (connectTag()) {
    case connectedTag:
        ctx_.session->disconnectSupply();
        break;
    case disconnectedTag:
        // A new try: the last one's failure is no longer news.
        if (!connectFailureShown_.isEmpty() && statusTextBehind_ == connectFailureShown_) setStatusText(QString());
        connectFailureShown_.clear();
        // Where the communication window's fields point. The caption follows the
        // session's word that the connection has started.
        ctx_.session->connectToAddressFields();
        emit detailedLoggingReset();
        break;
    default:
        break;
    }
}

void FrontPanelWindow::onTick() {
    showWaitingDelivery();
    const LinkSnapshot values = ctx_.link->snapshot();
    const int32_t run = values.runSeconds;
    const bool running = values.sequenceRunning;
    runTimeAction->setText(QString::fromStdString(formatDurationLong(run)));
    // The session writes each row at the pass that reaches its multiple; the tick
    // only catches one that no pass has reached (a multiple logged costs nothing).
    writeLogRow(LogRowCause::Tick);
    if (connectTag() == disconnectedTag) {
        if (running) {
            runStatePanel->setCaption(QStringLiteral("FAILED"));
            runStatePanel->setColour(Qt::red);
        }
    } else if (running) {
        runStatePanel->setCaption(QStringLiteral("Running"));
        runStatePanel->setColour(Qt::yellow);
    } else {
        runStatePanel->setCaption(QStringLiteral("Stopped"));
        runStatePanel->setColour(QColor());
    }
    // The local time is looked up only when the second has moved on: each lookup
    // checks the system's time zone file, ten times a second for nothing otherwise.
    const qint64 wallSecond = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (wallSecond != shownWallSecond_) {
        shownWallSecond_ = wallSecond;
        dateTimeLabel->setTextKeepingSize(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss  dd. MM.")));
    }
    startStopAction->setText(running ? QStringLiteral("S&TOP") : QStringLiteral("S&TART"));
    showLinkState();
}

void FrontPanelWindow::enableControlCommands(bool enabled) {
    controlMenu->setEnabled(enabled);
    controlMenu->menuAction()->setEnabled(enabled);
    startStopAction->setEnabled(enabled);
    restartAction->setEnabled(enabled);
}

int FrontPanelWindow::connectTag() const { return connectAction->data().toInt(); }

QString FrontPanelWindow::statusText() const { return statusLabel_->text(); }

void FrontPanelWindow::setStatusText(const QString& text) {
    // A new text replaces a hint that is being shown.
    frontStatusBar->clearMessage();
    // An events-file error stays in front until that file is written again.
    statusTextBehind_ = text;
    statusLabel_->setText(eventsFileProblem_.isEmpty() ? text : eventsFileProblem_);
}

bool FrontPanelWindow::sequenceRunning() const { return ctx_.link->snapshot().sequenceRunning; }

int32_t FrontPanelWindow::outputMask() const { return ctx_.link->snapshot().outputMask; }

void FrontPanelWindow::setOutputMask(int32_t mask) { ctx_.link->setOutputMask(mask); }

}  // namespace psu
