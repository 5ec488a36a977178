#include "app/startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "app/run_resume.h"
#include "app/termination_signals.h"
#include "app/window_gap_watch.h"
#include "files/connection_settings.h"
#include "gui/comm/comm_window.h"
#include "gui/control_host.h"
#include "gui/widgets/display_palette.h"
#include "gui/widgets/error_report.h"
#include "gui/widgets/panel_widgets.h"
#include "gui/telemetry_hooks.h"
#include "gui/front_panel/front_panel_files.h"
#include "gui/front_panel/front_panel_window.h"
#include "gui/widgets/window_placement.h"
#include "util/option_reader.h"

namespace psu {

namespace {

void showHelpBox(const QString& caption, const QString& text) {
    // No owner: no window exists yet.
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// What an ending client thread may still need: one receive time-out for the
// answer of the pass or handshake step under way, another for the farewell's
// answer, plus a margin.
constexpr std::chrono::milliseconds farewellMargin{500};
constexpr int farewellReceives = 2;

std::chrono::milliseconds farewellWait(const LinkState& link) {
    return farewellReceives * std::chrono::milliseconds(link.receiveTimeoutMs.load()) + farewellMargin;
}

// A window thread that has not taken up a signal's close within this is stuck.
constexpr std::chrono::milliseconds signalTakeUpLimit{2000};
// Around the wait for the farewell, the orderly end also waits its log-off bound,
// closes the windows and says the telemetry goodbye (beside the link's farewell):
// the signal's watch gives it this much more before it says farewell itself.
constexpr std::chrono::milliseconds endAroundTheWait{1000};

void printLine(const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// The load flow of "Load sequence..." with this file chosen instead of asked for.
void loadSequenceAtStart(FrontPanelWindow& frontPanel, const QString& path) {
    const QString chosen = QFileInfo(path).absoluteFilePath();
    // Guarded: a file that cannot be read is reported as the menu would.
    guarded(&frontPanel, [&] { frontPanel.files().loadSequence(chosen); });
}

// resumed: a run of the last start goes on and is connecting already; "/s", "/c"
// and "/r" are for a fresh run (a new sequence or START would end the resumed one).
void applyStartOptions(Program& program, const OptionReader& options, bool resumed) {
    FrontPanelWindow& frontPanel = *program.frontPanel;
    if (const QString path = options.value(sequenceOption); !path.isEmpty() && !resumed)
        loadSequenceAtStart(frontPanel, path);
    if (options.present(connectOption) && !resumed && frontPanel.connectTag() == FrontPanelWindow::disconnectedTag)
        frontPanel.toggleConnection();

    QPointer<FrontPanelWindow> window = &frontPanel;
    std::vector<std::function<void()>> onFirstPoll;
    if (const std::optional<int> stall = program.hooks.stallWindowMs) {
        onFirstPoll.push_back([window, ms = *stall] {
            QTimer::singleShot(ms, Qt::PreciseTimer, window.data(), [ms] { stallWindowThread(ms); });
        });
    }
    if (options.present(runOption) && !resumed) {
        onFirstPoll.push_back([window] {
            if (window) window->setRunning(true);
        });
    }
    if (onFirstPoll.empty()) return;
    // The session's first delivery: the first answered poll has reached the windows' queue.
    QObject::connect(
        program.ctx.session.get(), &SupplySession::deliveryReady, &frontPanel,
        [onFirstPoll] {
            for (const auto& action : onFirstPoll) action();
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

}  // namespace

Program::Program() = default;

Program::~Program() {
    ctx.control.reset();
    comm.reset();
    frontPanel.reset();
}

std::unique_ptr<Program> startProgram(const StartupSettings& settings) {
    // On X11 and Wayland Qt appends a display name to every window title, which
    // cuts the titles of small boxes ("Warnin…Q4400"): the captions are the whole titles.
    QGuiApplication::setApplicationDisplayName(QString());
    // Only the first parameter is looked at.
    if (isHelpRequest(settings.params)) {
        const auto& show = settings.showHelp ? settings.showHelp : showHelpBox;
        show(QString::fromLatin1(applicationTitle), helpText());
        return nullptr;
    }
    const OptionReader options(settings.params, QLatin1Char('/'));
    auto program = std::make_unique<Program>();
    AppContext& ctx = program->ctx;
    ctx.dataFolder = settings.folders.data;
    ctx.configFolder = settings.folders.config;
    // An accepted connection and "Reconnect automatically" are kept there.
    ctx.session->setConfigFile(ctx.configFolder + QLatin1String(configFileName));
    ctx.title = options.value(titleOption);
    // Before the first window: every widget starts with the chosen colours.
    const PaletteSetting palette = readPaletteSetting(ctx.configFolder + QLatin1String(configFileName));
    if (!palette.problem.isEmpty()) printLine(QStringLiteral("zarnpsu: ") + palette.problem);
    applyPalette(palette.choice);

    // The main window comes first and is shown at the end of its creation, while
    // the communication window does not exist yet.
    program->frontPanel = std::make_unique<FrontPanelWindow>(ctx);
    // Before the first show: the frame is centred, its title bar on the screen.
    // A screen too small for the design gets a window that fits it.
    placeOnScreen(*program->frontPanel, [fp = program->frontPanel.get()](QSize room) { fp->fitInto(room); });
    program->frontPanel->show();
    program->comm = std::make_unique<CommWindow>(ctx, settings.hooks.udpPort.value_or(settings.udpPort));
    program->frontPanel->setCommWindow(program->comm.get());
    QObject::connect(program->frontPanel.get(), &FrontPanelWindow::detailedLoggingReset, program->comm.get(),
                     &CommWindow::showDetailedLoggingOff);

    // The last accepted supply, unless the command line names another.
    const ConnectionSettings remembered = readConnectionSettings(ctx.configFolder + QLatin1String(configFileName));
    program->comm->setAddressFields(remembered.address.value_or(QString()),
                                    remembered.port ? QString::number(*remembered.port) : QString());
    program->comm->setReconnect(remembered.reconnect.value_or(false));
    // Not checked here: a wrong address or port shows when the user connects.
    program->comm->setAddressFields(options.value(addressOption), options.value(portOption));
    if (!ctx.title.isEmpty()) ctx.applicationTitle = QString::fromLatin1(titledApplicationTitle) + ctx.title;

    program->frontPanel->files().loadConfiguration();
    if (const QString problem = startTelemetry(ctx); !problem.isEmpty())
        std::fprintf(stderr, "zarnpsu: %s\n", problem.toLocal8Bit().constData());
    showTelemetryStatus(*program->comm->statusBar(), ctx);
    program->hooks = settings.hooks;
    if (program->hooks.logRowPeriodS)
        ctx.session->setLogRowPeriod(static_cast<uint32_t>(*program->hooks.logRowPeriodS));
    // A journal that cannot be written is said in the communication log (and so the status line), once.
    QObject::connect(ctx.session.get(), &SupplySession::journalProblem, program->comm.get(),
                     [comm = program->comm.get()](const QString& text) { comm->logLine(text); });
    // From here on the run is handled on the session's own thread.
    ctx.session->startThread();
    const bool resumed = offerRunResume(*program);
    applyStartOptions(*program, options, resumed);
    // Scripts come in once the windows stand and the run is set up; [Control] says whether.
    ctx.control = std::make_shared<ControlHost>(
        ctx, *program->frontPanel, [comm = program->comm.get()](bool on) { comm->showControlEndpointOn(on); });
    ctx.control->applyStored();
    // What Settings -> Preferences... stores is taken at once.
    ctx.applyControlSettings = [host = std::weak_ptr<ControlHost>(ctx.control)](const ControlSettings& settings) {
        if (const auto control = host.lock()) control->apply(settings);
    };

    if (settings.afterStart) settings.afterStart(*program);
    return program;
}

int runProgram(Program& program) {
    // The front panel alone decides the end, whether the communication window is
    // open or not.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QPointer<FrontPanelWindow> frontPanel = program.frontPanel.get();
    QObject::connect(frontPanel, &FrontPanelWindow::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    LinkState& link = *program.ctx.link;
    TerminationSignals termination(
        [frontPanel] {
            if (!frontPanel) return;
            frontPanel->endWithoutQuestion();
        },
        {signalTakeUpLimit, farewellWait(link) + endAroundTheWait});

    const UnattendedHooks& hooks = program.hooks;
    for (const QString& problem : hooks.problems) printLine(QStringLiteral("zarnpsu: ") + problem);
    std::optional<WindowGapWatch> gaps;
    if (hooks.reportGaps) gaps.emplace();
    // The first pass of the loop: the front panel is up and the configuration loaded.
    QTimer::singleShot(0, frontPanel, [&program, frontPanel] {
        const UnattendedHooks& hooks = program.hooks;
        if (hooks.reportReady) printLine(readyLine());
        if (!hooks.exitAfterMs) return;
        // Precise: a coarse timer may fire up to 5 % early.
        QTimer::singleShot(*hooks.exitAfterMs, Qt::PreciseTimer, frontPanel, [&program, frontPanel] {
            if (!frontPanel) return;
            if (!program.hooks.screenshotDir.isEmpty() && program.comm) {
                const QString problem = saveScreenshots(*frontPanel, *program.comm, program.hooks.screenshotDir);
                if (!problem.isEmpty()) printLine(QStringLiteral("zarnpsu: screenshots: ") + problem);
            }
            frontPanel->endWithoutQuestion();
        });
    });

    const int code = QApplication::exec();
    if (gaps) printLine(gapReportLine(*gaps));
    // No script reaches the supply while the program says farewell to it.
    program.ctx.control.reset();
    // The run ends with the windows: no pass is evaluated while the link says farewell.
    program.ctx.session->detachFromLink();
    program.ctx.session->stopThread();
    // A normal end: a stopped run is over; a running one stays open for the next start.
    program.ctx.session->endRun();

    program.frontPanel.reset();
    endTelemetry(program.ctx);
    // A client thread told to end may still be inside a receive; its farewell
    // (output off, local control) must reach the supply before the process ends.
    // Detached from the session, it waits for nobody: its status lines go nowhere.
    link.waitForThreads(farewellWait(link), nullptr);

    program.comm.reset();
    // SIGQUIT ends in order too, with the code a shell shows for it.
    return termination.lastSignal() == SIGQUIT ? exitQuit : code;
}

int runApplication(const StartupSettings& settings) {
    std::unique_ptr<Program> program = startProgram(settings);
    if (!program) return exitHelp;
    return runProgram(*program);
}

}  // namespace psu
