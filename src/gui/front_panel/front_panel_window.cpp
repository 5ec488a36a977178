// The front panel's life cycle, its menu commands, what the session says of the
// connection, and the 100 ms tick.

#include "gui/front_panel/front_panel_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include "gui/front_panel/curve_page.h"
#include "gui/front_panel/front_panel_files.h"
#include "gui/front_panel/manual_page.h"
#include "gui/front_panel/measurement_chart.h"
#include "gui/front_panel/paint_pacer.h"
#include "gui/front_panel/readouts_page.h"
#include "gui/front_panel/sequence_page.h"
#include "gui/front_panel/statistics_page.h"
#include "gui/front_panel/status_line.h"
#include "gui/widgets/error_report.h"
#include "gui/widgets/panel_widgets.h"
#include "util/duration.h"

namespace psu {

namespace {
constexpr const char* titledCaption = "Zarn PSU Ctrl 4400 - ";
constexpr const char* vendorName = "Zarn Calvork Service";
// The longest the close and the log-off wait for the link's farewell: the pauses
// they were designed with.
constexpr std::chrono::milliseconds closeFarewellBound{200};
constexpr std::chrono::milliseconds logOffFarewellBound{50};
}  // namespace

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
    tickTimer_->stop();
    // The pages hold on to this window (its tables, whether a run is going): they
    // go while it is whole, so that a cell editor that commits as it closes finds
    // it so, and not half destroyed among the other children.
    delete pageTabs_;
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
            [this](const QString& name, int steps) { guarded(this, [&] { files_->onSequenceLoaded(name, steps); }); });
    connect(&session, &SupplySession::runChanged, this,
            [this](const SequenceEvaluation& ev) { guarded(this, [&] { showEvaluation(ev); }); });
    connect(&session, &SupplySession::setpointsChanged, this,
            [this] { guarded(this, [this] { showSetpointsInForce(); }); });
    connect(&session, &SupplySession::logRowDone, this,
            [this](const LogRowResult& result) { guarded(this, [&] { files_->onLogRowDone(result); }); });
    connectSession();

    // Zeros in the readouts and a count of 0, then the demonstration points, and
    // statistics that start from nothing.
    {
        const SessionDelivery first = session.startupDelivery();
        applyMeasurementTexts(first.latest, first.update, true);
    }
    chart_->addDemonstrationPoints();

    session.setStartSetpoints(6.0, 5.0);
    session.markRunStart();
    runTimeAction_->setText(session.runState().runStartTime.toString(QStringLiteral("hh:mm:ss dd.MMM.yyyy")));
    session.setSequenceFileName(ctx_.dataFolder + QStringLiteral("Default.time"));

    tickTimer_->start();
}

void FrontPanelWindow::connectSession() {
    SupplySession& session = *ctx_.session;
    connect(&session, &SupplySession::connectionChanged, this,
            [this](bool connected) { guarded(this, [&] { showConnection(connected); }); });
    connect(&session, &SupplySession::limitsApplied, this,
            [this](const SetpointBars& bars) { guarded(this, [&] { readouts_->followSetpoints(bars); }); });
    // The session has put link events beside the measurement log. A failure there
    // is one line on the status line, which holds it until the file is written
    // again, and in the communication log.
    connect(&session, &SupplySession::linkEvent, this, [this](const QString&, const QString& eventsFileError) {
        guarded(this, [&] {
            QString error = eventsFileError;
            error.replace(QLatin1Char('\n'), QLatin1Char(' '));
            statusLine_->showEventsFileOutcome(error);
            if (!error.isEmpty()) ctx_.session->logNote(error);
        });
    });
    // A failed connection is said on the status line as well.
    connect(&session, &SupplySession::logEntry, this,
            [this](const QString& entry) { guarded(this, [&] { onCommLogEntry(entry); }); });
}

void FrontPanelWindow::showConnection(bool connected) {
    connectAction_->setText(connected ? QStringLiteral("&Disconnect") : QStringLiteral("&Connect"));
    connectAction_->setData(connected ? connectedTag : disconnectedTag);
    enableControlCommands(connected);
    if (!connected) linkStatusLabel_->setTextKeepingSize(QStringLiteral("Not Connected"));
}

void FrontPanelWindow::connectHandlers() {
    // Every handler runs inside guarded(): an error ends the handler with the
    // general error report and never reaches the event loop. The menu items are
    // wired as they are made (buildMenu).
    auto on = [this](auto&& fn) { return [this, fn] { guarded(this, fn); }; };
    connect(tickTimer_, &QTimer::timeout, this, on([this] { onTick(); }));
    connect(readouts_, &ReadoutsPage::seriesToggled, this, [this](int index) { chart_->toggleSeries(index); });
    connect(statisticsPage_, &StatisticsPage::statisticClicked, this,
            [this] { chart_->toggleSeries(MeasurementChart::voltageIndex); });
    connect(statisticsPage_, &StatisticsPage::clearRequested, this,
            on([this] { ctx_.session->clearDisplayStatistics(); }));
    connect(chart_, &MeasurementChart::doubleClicked, this, on([this] { chart_->clearPoints(); }));
    connect(sequencePage_, &SequencePage::sequenceNameDoubleClicked, this,
            on([this] { writeLogRow(LogRowCause::DoubleClick); }));
}

void FrontPanelWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    guarded(this, [this] { onFirstShow(); });
}

void FrontPanelWindow::onFirstShow() {
    readouts_->placeBarsAtSetpoints();
    pageTabs_->setCurrentWidget(sequencePage_);
    files_->openDialogsInDataFolder();
    // The records start as the grids show them.
    sequencePage_->storeTable();
    curvePage_->storeTable();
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
    // A second close request while the question is still open.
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
    endConnection(closeFarewellBound);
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

void FrontPanelWindow::logOff() { endConnection(logOffFarewellBound); }

void FrontPanelWindow::endConnection(std::chrono::milliseconds farewellBound) {
    ctx_.session->programEnding();
    ctx_.session->disconnectSupply();
    // The farewell goes out before the window closes or the log-off returns. No
    // event is handled meanwhile, so no other handler runs in the middle of the
    // end; a farewell that takes longer is waited for when the loop has ended.
    ctx_.session->awaitFarewell(farewellBound);
}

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
        statusLine_->clearConnectFailure();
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
    runTimeAction_->setText(QString::fromStdString(formatDurationLong(run)));
    // The session writes each row at the pass that reaches its multiple; the tick
    // only catches one that no pass has reached (a multiple logged costs nothing).
    writeLogRow(LogRowCause::Tick);
    if (connectTag() == disconnectedTag) {
        if (running) {
            runStatePanel_->setCaption(QStringLiteral("FAILED"));
            runStatePanel_->setColour(Qt::red);
        }
    } else if (running) {
        runStatePanel_->setCaption(QStringLiteral("Running"));
        runStatePanel_->setColour(Qt::yellow);
    } else {
        runStatePanel_->setCaption(QStringLiteral("Stopped"));
        runStatePanel_->setColour(QColor());
    }
    // The local time is looked up only when the second has moved on: each lookup
    // checks the system's time zone file, ten times a second for nothing otherwise.
    const qint64 wallSecond = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (wallSecond != shownWallSecond_) {
        shownWallSecond_ = wallSecond;
        dateTimeLabel_->setTextKeepingSize(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss  dd. MM.")));
    }
    startStopAction_->setText(running ? QStringLiteral("S&TOP") : QStringLiteral("S&TART"));
    showLinkState();
}

void FrontPanelWindow::enableControlCommands(bool enabled) {
    controlMenu_->setEnabled(enabled);
    controlMenu_->menuAction()->setEnabled(enabled);
    startStopAction_->setEnabled(enabled);
    restartAction_->setEnabled(enabled);
}

int FrontPanelWindow::connectTag() const { return connectAction_->data().toInt(); }

// The menu's own items, triggered: guarded, and refused as the menu refuses them.
void FrontPanelWindow::toggleConnection() { connectAction_->trigger(); }

bool FrontPanelWindow::setRunning(bool running) {
    if (!startStopAction_->isEnabled()) return false;
    if (sequenceRunning() != running) startStopAction_->trigger();
    return true;
}

bool FrontPanelWindow::restart() {
    if (!restartAction_->isEnabled()) return false;
    restartAction_->trigger();
    return true;
}

void FrontPanelWindow::writeLogRow(LogRowCause cause) { ctx_.session->writeLogRow(cause); }

QString FrontPanelWindow::statusText() const { return statusLine_->text(); }

void FrontPanelWindow::setStatusText(const QString& text) { statusLine_->setText(text); }

bool FrontPanelWindow::sequenceRunning() const { return ctx_.link->snapshot().sequenceRunning; }

}  // namespace psu
