#include "gui/comm/comm_window.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>

#include "gui/control_host.h"
#include "gui/widgets/anchor_layout.h"
#include "gui/widgets/error_report.h"

namespace psu {

namespace {

constexpr int statusBarHeight = 23;

void setHint(QWidget* w, const QString& hint) {
    w->setToolTip(hint);
    w->setStatusTip(hint);
}

}  // namespace

const QStringList& CommWindow::commandList() {
    static const QStringList list{
        "*idn?",
        "*rst",
        "syst:err?",
        "system:interface:type all?",
        "*PUD?",
        "syst:rem:cv:status rem",
        "syst:rem:cc:status rem",
        "sour:volt:max?",
        "sour:curr:max?",
        "output 0",
        "uinp:cond?",
        "UOUT?",
        "UOUT 0",
        "sour:curr 0",
        "sour:volt 0",
        "meas:volt?",
        "meas:curr?",
        "uinp:cond?",
        "stat:oper:cond?",
        "stat:oper:regu:cond?",
        "stat:oper:shut:cond?",
        "stat:oper:rcon:cond?",
        "stat:oper:sett:cond?",
        "stat:oper:shut:prot:cond?",
        "stat:ques:volt:cond?",
        "stat:ques:curr:cond?",
        "meas:volt?;meas:curr?;uinp:cond?;stat:oper:regu:cond?;stat:oper:shut:cond?",
        "stat:oper:regu:cond?;stat:oper:rcon:cond?;stat:oper:shut:cond?;stat:ques:volt:cond?",
        "",
    };
    return list;
}

CommWindow::CommWindow(AppContext& ctx, uint16_t udpPort, QWidget* parent)
    : QMainWindow(parent), ctx_(ctx),
      // From the listener's thread: a queued call, dropped once the window is gone
      // (its end stops the listener first).
      listener_([this](uint32_t number) {
          QMetaObject::invokeMethod(
              this, [this, number] { guarded(this, [&] { onUdpReport(number); }); }, Qt::QueuedConnection);
      }),
      udpPortSetting_(udpPort) {
    setObjectName("psucomf");
    setWindowTitle("PSU Communication");
    // System menu only: no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Closing hides the window; it never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    buildMenu();
    buildControls();
    setMinimumSize(minWidth, minHeight);
    resize(clientWidth, commMenu->sizeHint().height() + clientHeight);
    initialize();
}

CommWindow::~CommWindow() { shutDown(); }

void CommWindow::buildControls() {
    auto* client = new QWidget(this);
    client->setObjectName("client");
    // The status bar takes the bottom of the client area; the rest is designed here.
    auto* layout = new AnchorLayout(QSize(clientWidth, clientHeight - statusBarHeight), client);

    hostEdit = new QLineEdit("192.168.1.182", client);
    hostEdit->setObjectName("hoste");
    setHint(hostEdit, "IP address of power supply");
    layout->addAnchored(hostEdit, QRect(25, 21, 128, 23));

    portEdit = new QLineEdit("8462", client);
    portEdit->setObjectName("porte");
    setHint(portEdit, "TCP port of power supply");
    layout->addAnchored(portEdit, QRect(160, 21, 56, 23));

    // Above their fields, in the margin the design leaves there; Alt+A and Alt+P
    // go to the fields (Alt+C, D and S are the buttons', Alt+F the menu's).
    hostLabel = new QLabel("&Address:", client);
    hostLabel->setObjectName("hostlab");
    hostLabel->setBuddy(hostEdit);
    layout->addAnchored(hostLabel, QRect(25, 3, 0, 0));
    portLabel = new QLabel("&Port:", client);
    portLabel->setObjectName("portlab");
    portLabel->setBuddy(portEdit);
    layout->addAnchored(portLabel, QRect(160, 3, 0, 0));

    connectButton = new QPushButton("&Connect", client);
    connectButton->setObjectName("connectb");
    setHint(connectButton, " connect to device ");
    layout->addAnchored(connectButton, QRect(235, 20, 75, 25));

    disconnectButton = new QPushButton("&Disconnect", client);
    disconnectButton->setObjectName("disconnectb");
    setHint(disconnectButton, " close connection ");
    disconnectButton->setEnabled(false);
    layout->addAnchored(disconnectButton, QRect(320, 20, 75, 25));

    // The identification comes from the supply: shown as it is, never as markup.
    identityLabel = new QLabel("IDN", client);
    identityLabel->setObjectName("idn_lab");
    identityLabel->setTextFormat(Qt::PlainText);
    layout->addAnchored(identityLabel, QRect(416, 13, 0, 0));

    userDataLabel = new QLabel("PUD", client);
    userDataLabel->setObjectName("pud_lab");
    userDataLabel->setTextFormat(Qt::PlainText);
    layout->addAnchored(userDataLabel, QRect(416, 35, 0, 0));

    commandBox = new QComboBox(client);
    commandBox->setObjectName("ComboBox1");
    commandBox->setEditable(true);
    commandBox->setInsertPolicy(QComboBox::NoInsert);  // sending adds nothing to the list
    commandBox->addItems(commandList());
    commandBox->setCurrentIndex(0);
    // Completion offers the items that begin with the typed text, without regard
    // to case (SCPI ignores it), in list order, in a popup under the box. What was
    // typed stays as it is until the user accepts an item (Enter on the highlighted
    // one, or a click on it): a command that matches nothing goes out as typed.
    // Qt's own completer of an editable box would complete inline and, being blind
    // to case, make the box put the item's spelling in place of the typed text when
    // editing ends; the box has none, and this one only watches the line edit.
    commandBox->setCompleter(nullptr);
    commandCompleter = new QCompleter(commandBox->model(), this);
    commandCompleter->setObjectName("commandcompleter");
    commandCompleter->setCompletionMode(QCompleter::PopupCompletion);
    commandCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    commandCompleter->setModelSorting(QCompleter::UnsortedModel);
    commandCompleter->setWidget(commandBox->lineEdit());
    connect(commandBox->lineEdit(), &QLineEdit::textEdited, this, &CommWindow::offerCompletions);
    connect(commandCompleter, qOverload<const QString&>(&QCompleter::activated), this,
            &CommWindow::onCompletionAccepted);
    setHint(commandBox, "command");
    layout->addAnchored(commandBox, QRect(25, 64, 650, 23), Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);

    sendButton = new QPushButton("&Send", client);
    sendButton->setObjectName("sendb");
    setHint(sendButton, " send data to device and read response ");
    sendButton->setEnabled(false);
    layout->addAnchored(sendButton, QRect(688, 64, 75, 21), Qt::TopEdge | Qt::RightEdge);

    logView = new QPlainTextEdit(client);
    logView->setObjectName("Memo1");
    logView->setReadOnly(true);
    logView->setUndoRedoEnabled(false);
    logView->setLineWrapMode(QPlainTextEdit::NoWrap);
    logView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    logView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addAnchored(logView, QRect(25, 104, 734, 274), Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

    // Between the log and the status bar: polls per second, answer times, troubles.
    healthLabel = new QLabel(client);
    healthLabel->setObjectName("healthlab");
    healthLabel->setTextFormat(Qt::PlainText);
    layout->addAnchored(healthLabel, QRect(25, 380, 734, 17), Qt::LeftEdge | Qt::BottomEdge | Qt::RightEdge);

    setCentralWidget(client);

    // QMainWindow shows the status tips of the controls in its status bar by itself.
    commStatusBar = new QStatusBar(this);
    commStatusBar->setObjectName("netstb");
    commStatusBar->setFixedHeight(statusBarHeight);
    commStatusBar->setSizeGripEnabled(false);
    setStatusBar(commStatusBar);
    commStatusBar->showMessage("No one");

    auto guardedClick = [this](void (CommWindow::*handler)()) {
        return [this, handler] { guarded(this, [this, handler] { (this->*handler)(); }); };
    };
    // Where Connect dials: the session's address in use until the first Connect.
    SupplySession& session = *ctx_.session;
    const auto fieldsChanged = [this] { ctx_.session->setAddressFields(hostEdit->text(), portEdit->text()); };
    fieldsChanged();
    connect(hostEdit, &QLineEdit::textChanged, this, fieldsChanged);
    connect(portEdit, &QLineEdit::textChanged, this, fieldsChanged);
    // What the session says, from its own thread too: shown as it comes, in its order.
    connect(&session, &SupplySession::logEntry, this,
            [this](const QString& text) { guarded(this, [&] { logLine(text); }); });
    connect(&session, &SupplySession::commandQueued, this, [this](int code, const QString& text, QueueOutcome outcome) {
        guarded(this, [&] { logQueued(code, text, outcome); });
    });
    connect(&session, &SupplySession::setpointCommandQueued, this, [this](const QString& text, QueueOutcome outcome) {
        guarded(this, [&] { logSetpointCommand(text, outcome); });
    });
    connect(&session, &SupplySession::protectionReadQueued, this, [this](QueueOutcome outcome) {
        if (outcome == QueueOutcome::refused) logLine(QString::fromStdString(queueFullText(mailbox::protRead, {})));
    });
    connect(&session, &SupplySession::identityRead, this,
            [this](IdentityField field) { guarded(this, [&] { showIdentity(field); }); });
    connect(&session, &SupplySession::connectionChanged, this,
            [this](bool connected) { guarded(this, [&] { showConnection(connected); }); });
    connect(&session, &SupplySession::healthChanged, this, &CommWindow::showHealth);
    connect(connectButton, &QPushButton::clicked, this, guardedClick(&CommWindow::onConnect));
    connect(disconnectButton, &QPushButton::clicked, this, guardedClick(&CommWindow::onDisconnect));
    connect(sendButton, &QPushButton::clicked, this, guardedClick(&CommWindow::onSend));
    connect(clearLogAction, &QAction::triggered, this, guardedClick(&CommWindow::onClearLog));
    connect(closeAction, &QAction::triggered, this, guardedClick(&CommWindow::onCloseWindow));
    connect(detailedLoggingAction, &QAction::triggered, this, guardedClick(&CommWindow::onDetailedLogging));
    connect(measureAutomaticAction, &QAction::triggered, this, guardedClick(&CommWindow::onMeasureAutomatic));
    connect(highlightUnitAction, &QAction::triggered, this, guardedClick(&CommWindow::onHighlightUnit));
    connect(pulsesAction, &QAction::triggered, this, guardedClick(&CommWindow::onPulses));
    connect(generatePulsesAction, &QAction::triggered, this, guardedClick(&CommWindow::onGeneratePulses));
    connect(getInterfacesAction, &QAction::triggered, this, guardedClick(&CommWindow::onGetInterfaces));
    connect(reconnectAction, &QAction::triggered, this, guardedClick(&CommWindow::onReconnectToggled));
    connect(controlEndpointAction, &QAction::triggered, this, guardedClick(&CommWindow::onControlEndpointToggled));
    connect(telemetryAction, &QAction::triggered, this, guardedClick(&CommWindow::onTelemetrySettings));
    connect(preferencesAction, &QAction::triggered, this, guardedClick(&CommWindow::onPreferences));

    identityLabel->installEventFilter(this);
    userDataLabel->installEventFilter(this);
    logView->viewport()->installEventFilter(this);
    // Enter reaches the box as the focus widget (its line edit has the box as
    // focus proxy, and the box hands keys on to it directly), the line edit when
    // sent there, and the popup while it is shown (before the completer sees it).
    commandBox->installEventFilter(this);
    commandBox->lineEdit()->installEventFilter(this);
    commandCompleter->popup()->installEventFilter(this);
    for (QWidget* button : {static_cast<QWidget*>(connectButton), static_cast<QWidget*>(disconnectButton),
                            static_cast<QWidget*>(sendButton)})
        button->installEventFilter(this);
}

void CommWindow::buildMenu() {
    commMenu = new QMenuBar(this);
    commMenu->setObjectName("MainMenum");
    setMenuBar(commMenu);

    commFileMenu = commMenu->addMenu("&File");
    commFileMenu->setObjectName("MenuItem1");
    clearLogAction = commFileMenu->addAction("Clear log window!");
    clearLogAction->setObjectName("clearlogmn");
    fileSeparator = commFileMenu->addSeparator();
    fileSeparator->setObjectName("MenuItem4");
    closeAction = commFileMenu->addAction("&Close window");
    closeAction->setObjectName("MenuItem2");

    commSettingsMenu = commMenu->addMenu("Settings");
    commSettingsMenu->setObjectName("settingsmn");
    // Check items toggle themselves before their handler runs; the handler reads the new state.
    detailedLoggingAction = commSettingsMenu->addAction("Detailed Logging");
    detailedLoggingAction->setObjectName("logingmi");
    detailedLoggingAction->setCheckable(true);
    detailedLoggingAction->setChecked(false);
    measureAutomaticAction = commSettingsMenu->addAction("Measure automatic");
    measureAutomaticAction->setObjectName("measautomn");
    measureAutomaticAction->setCheckable(true);
    measureAutomaticAction->setChecked(true);
    settingsSeparator = commSettingsMenu->addSeparator();
    settingsSeparator->setObjectName("MenuItem6");
    highlightUnitAction = commSettingsMenu->addAction("&Higlight unit");
    highlightUnitAction->setObjectName("highlightum");
    highlightUnitAction->setVisible(false);
    pulsesAction = commSettingsMenu->addAction(QString::fromUtf8("¤ Pulses"));
    pulsesAction->setObjectName("pulsingmi");
    pulsesAction->setCheckable(true);
    pulsesAction->setChecked(false);
    generatePulsesAction = commSettingsMenu->addAction("Generate pulses");
    generatePulsesAction->setObjectName("MenuItem3");
    getInterfacesAction = commSettingsMenu->addAction("get interfaces");
    getInterfacesAction->setObjectName("MenuItem5");
    getInterfacesAction->setVisible(false);
    // Off unless the user asks: a lost link then ends as it always did.
    reconnectAction = commSettingsMenu->addAction("Reconnect automatically");
    reconnectAction->setObjectName("reconnectmi");
    reconnectAction->setCheckable(true);
    reconnectAction->setChecked(false);
    // Off unless the user asks: scripts then reach the supply through the program.
    controlEndpointAction = commSettingsMenu->addAction("Control endpoint");
    controlEndpointAction->setObjectName("controlmi");
    controlEndpointAction->setCheckable(true);
    controlEndpointAction->setChecked(false);
    // The settings that live in ZarnPSU.ini, each in a dialog of its own.
    telemetryAction = commSettingsMenu->addAction("&Telemetry...");
    telemetryAction->setObjectName("telemetrymi");
    preferencesAction = commSettingsMenu->addAction("&Preferences...");
    preferencesAction->setObjectName("preferencesmi");
}

void CommWindow::initialize() {
    ctx_.link->setMeasurementPaused(false);
    logView->clear();
    showHealth(ctx_.session->healthText());
    listener_.udpPort = udpPortSetting_;
    listener_.start();
}

void CommWindow::showHealth(const QString& text) {
    // The scripts that share the connection count with it.
    if (ctx_.control && ctx_.control->running())
        healthLabel->setText(text + QStringLiteral("   Control clients %1").arg(ctx_.control->clientCount()));
    else
        healthLabel->setText(text);
}

void CommWindow::shutDown() {
    // After this no report of the listener is made; one still queued goes with the window.
    if (listener_.running()) listener_.stop();
}

bool CommWindow::eventFilter(QObject* watched, QEvent* event) {
    bool handled = false;
    if ((watched == commandBox || watched == commandBox->lineEdit() || watched == commandCompleter->popup()) &&
        event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Taken here, so that no other way of the same key sends it again.
            guarded(this, [this] { onCommandBoxEnter(); });
            handled = true;
        }
    } else if ((watched == identityLabel || watched == userDataLabel) && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* label = static_cast<QLabel*>(watched);
        if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint()))
            guarded(this, [&] { watched == identityLabel ? onIdentityLabelClicked() : onUserDataLabelClicked(); });
    } else if (watched == logView->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        guarded(this, [&] { onLogDoubleClicked(); });
        handled = true;
    } else if (watched == connectButton || watched == disconnectButton || watched == sendButton) {
        // A button that cannot be pressed does not offer itself in the status bar:
        // Connect would say "connect to device" while connected. One that goes
        // out under the pointer takes its hint along.
        auto* button = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::StatusTip && !button->isEnabled()) {
            handled = !static_cast<QStatusTipEvent*>(event)->tip().isEmpty();
        } else if (event->type() == QEvent::EnabledChange && !button->isEnabled() &&
                   commStatusBar->currentMessage() == button->statusTip()) {
            commStatusBar->clearMessage();
        }
    }
    return handled || QMainWindow::eventFilter(watched, event);
}

}  // namespace psu
