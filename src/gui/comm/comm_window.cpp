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
    resize(clientWidth, menuBar()->sizeHint().height() + clientHeight);
    initialize();
}

CommWindow::~CommWindow() { shutDown(); }

void CommWindow::buildControls() {
    auto* client = new QWidget(this);
    client->setObjectName("client");
    // The status bar takes the bottom of the client area; the rest is designed here.
    auto* layout = new AnchorLayout(QSize(clientWidth, clientHeight - statusBarHeight), client);

    hostEdit_ = new QLineEdit("192.168.1.182", client);
    hostEdit_->setObjectName("hoste");
    setHint(hostEdit_, "IP address of power supply");
    layout->addAnchored(hostEdit_, QRect(25, 21, 128, 23));

    portEdit_ = new QLineEdit("8462", client);
    portEdit_->setObjectName("porte");
    setHint(portEdit_, "TCP port of power supply");
    layout->addAnchored(portEdit_, QRect(160, 21, 56, 23));

    // Above their fields, in the margin the design leaves there; Alt+A and Alt+P
    // go to the fields (Alt+C, D and S are the buttons', Alt+F the menu's).
    auto* hostLabel = new QLabel("&Address:", client);
    hostLabel->setObjectName("hostlab");
    hostLabel->setBuddy(hostEdit_);
    layout->addAnchored(hostLabel, QRect(25, 3, 0, 0));
    auto* portLabel = new QLabel("&Port:", client);
    portLabel->setObjectName("portlab");
    portLabel->setBuddy(portEdit_);
    layout->addAnchored(portLabel, QRect(160, 3, 0, 0));

    connectButton_ = new QPushButton("&Connect", client);
    connectButton_->setObjectName("connectb");
    setHint(connectButton_, " connect to device ");
    layout->addAnchored(connectButton_, QRect(235, 20, 75, 25));

    disconnectButton_ = new QPushButton("&Disconnect", client);
    disconnectButton_->setObjectName("disconnectb");
    setHint(disconnectButton_, " close connection ");
    disconnectButton_->setEnabled(false);
    layout->addAnchored(disconnectButton_, QRect(320, 20, 75, 25));

    // The identification comes from the supply: shown as it is, never as markup.
    identityLabel_ = new QLabel("IDN", client);
    identityLabel_->setObjectName("idn_lab");
    identityLabel_->setTextFormat(Qt::PlainText);
    layout->addAnchored(identityLabel_, QRect(416, 13, 0, 0));

    userDataLabel_ = new QLabel("PUD", client);
    userDataLabel_->setObjectName("pud_lab");
    userDataLabel_->setTextFormat(Qt::PlainText);
    layout->addAnchored(userDataLabel_, QRect(416, 35, 0, 0));

    commandBox_ = new QComboBox(client);
    commandBox_->setObjectName("ComboBox1");
    commandBox_->setEditable(true);
    commandBox_->setInsertPolicy(QComboBox::NoInsert);  // sending adds nothing to the list
    commandBox_->addItems(commandList());
    commandBox_->setCurrentIndex(0);
    // Completion offers the items that begin with the typed text, without regard
    // to case (SCPI ignores it), in list order, in a popup under the box. What was
    // typed stays as it is until the user accepts an item (Enter on the highlighted
    // one, or a click on it): a command that matches nothing goes out as typed.
    // Qt's own completer of an editable box would complete inline and, being blind
    // to case, make the box put the item's spelling in place of the typed text when
    // editing ends; the box has none, and this one only watches the line edit.
    commandBox_->setCompleter(nullptr);
    commandCompleter_ = new QCompleter(commandBox_->model(), this);
    commandCompleter_->setObjectName("commandcompleter");
    commandCompleter_->setCompletionMode(QCompleter::PopupCompletion);
    commandCompleter_->setCaseSensitivity(Qt::CaseInsensitive);
    commandCompleter_->setModelSorting(QCompleter::UnsortedModel);
    commandCompleter_->setWidget(commandBox_->lineEdit());
    connect(commandBox_->lineEdit(), &QLineEdit::textEdited, this, &CommWindow::offerCompletions);
    connect(commandCompleter_, qOverload<const QString&>(&QCompleter::activated), this,
            &CommWindow::onCompletionAccepted);
    setHint(commandBox_, "command");
    layout->addAnchored(commandBox_, QRect(25, 64, 650, 23), Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);

    sendButton_ = new QPushButton("&Send", client);
    sendButton_->setObjectName("sendb");
    setHint(sendButton_, " send data to device and read response ");
    sendButton_->setEnabled(false);
    layout->addAnchored(sendButton_, QRect(688, 64, 75, 21), Qt::TopEdge | Qt::RightEdge);

    logView_ = new QPlainTextEdit(client);
    logView_->setObjectName("Memo1");
    logView_->setReadOnly(true);
    logView_->setUndoRedoEnabled(false);
    logView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    logView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    logView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addAnchored(logView_, QRect(25, 104, 734, 274),
                        Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

    // Between the log and the status bar: polls per second, answer times, troubles.
    healthLabel_ = new QLabel(client);
    healthLabel_->setObjectName("healthlab");
    healthLabel_->setTextFormat(Qt::PlainText);
    layout->addAnchored(healthLabel_, QRect(25, 380, 734, 17), Qt::LeftEdge | Qt::BottomEdge | Qt::RightEdge);

    setCentralWidget(client);

    // QMainWindow shows the status tips of the controls in its status bar by itself.
    commStatusBar_ = new QStatusBar(this);
    commStatusBar_->setObjectName("netstb");
    commStatusBar_->setFixedHeight(statusBarHeight);
    commStatusBar_->setSizeGripEnabled(false);
    setStatusBar(commStatusBar_);
    commStatusBar_->showMessage("No one");

    auto guardedClick = [this](void (CommWindow::*handler)()) {
        return [this, handler] { guarded(this, [this, handler] { (this->*handler)(); }); };
    };
    // Where Connect dials: the session's address in use until the first Connect.
    SupplySession& session = *ctx_.session;
    const auto fieldsChanged = [this] { ctx_.session->setAddressFields(hostEdit_->text(), portEdit_->text()); };
    fieldsChanged();
    connect(hostEdit_, &QLineEdit::textChanged, this, fieldsChanged);
    connect(portEdit_, &QLineEdit::textChanged, this, fieldsChanged);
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
    connect(connectButton_, &QPushButton::clicked, this, guardedClick(&CommWindow::onConnect));
    connect(disconnectButton_, &QPushButton::clicked, this, guardedClick(&CommWindow::onDisconnect));
    connect(sendButton_, &QPushButton::clicked, this, guardedClick(&CommWindow::onSend));

    identityLabel_->installEventFilter(this);
    userDataLabel_->installEventFilter(this);
    logView_->viewport()->installEventFilter(this);
    // Enter reaches the box as the focus widget (its line edit has the box as
    // focus proxy, and the box hands keys on to it directly), the line edit when
    // sent there, and the popup while it is shown (before the completer sees it).
    commandBox_->installEventFilter(this);
    commandBox_->lineEdit()->installEventFilter(this);
    commandCompleter_->popup()->installEventFilter(this);
    for (QWidget* button : {static_cast<QWidget*>(connectButton_), static_cast<QWidget*>(disconnectButton_),
                            static_cast<QWidget*>(sendButton_)})
        button->installEventFilter(this);
}

QAction* CommWindow::addMenuItem(QMenu* menu, const QString& caption, const char* name, void (CommWindow::*handler)()) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    connect(item, &QAction::triggered, this,
            [this, handler] { guarded(this, [this, handler] { (this->*handler)(); }); });
    return item;
}

void CommWindow::buildMenu() {
    auto* commMenu = new QMenuBar(this);
    commMenu->setObjectName("MainMenum");
    setMenuBar(commMenu);

    QMenu* fileMenu = commMenu->addMenu("&File");
    fileMenu->setObjectName("MenuItem1");
    addMenuItem(fileMenu, "Clear log window!", "clearlogmn", &CommWindow::onClearLog);
    fileMenu->addSeparator()->setObjectName("MenuItem4");
    addMenuItem(fileMenu, "&Close window", "MenuItem2", &CommWindow::onCloseWindow);

    QMenu* settingsMenu = commMenu->addMenu("Settings");
    settingsMenu->setObjectName("settingsmn");
    // Check items toggle themselves before their handler runs; the handler reads the new state.
    detailedLoggingAction_ = addMenuItem(settingsMenu, "Detailed Logging", "logingmi", &CommWindow::onDetailedLogging);
    detailedLoggingAction_->setCheckable(true);
    detailedLoggingAction_->setChecked(false);
    measureAutomaticAction_ =
        addMenuItem(settingsMenu, "Measure automatic", "measautomn", &CommWindow::onMeasureAutomatic);
    measureAutomaticAction_->setCheckable(true);
    measureAutomaticAction_->setChecked(true);
    settingsMenu->addSeparator()->setObjectName("MenuItem6");
    addMenuItem(settingsMenu, "&Higlight unit", "highlightum", &CommWindow::onHighlightUnit)->setVisible(false);
    pulsesAction_ = addMenuItem(settingsMenu, QString::fromUtf8("¤ Pulses"), "pulsingmi", &CommWindow::onPulses);
    pulsesAction_->setCheckable(true);
    pulsesAction_->setChecked(false);
    addMenuItem(settingsMenu, "Generate pulses", "MenuItem3", &CommWindow::onGeneratePulses);
    addMenuItem(settingsMenu, "get interfaces", "MenuItem5", &CommWindow::onGetInterfaces)->setVisible(false);
    // Off unless the user asks: a lost link then ends as it always did.
    reconnectAction_ =
        addMenuItem(settingsMenu, "Reconnect automatically", "reconnectmi", &CommWindow::onReconnectToggled);
    reconnectAction_->setCheckable(true);
    reconnectAction_->setChecked(false);
    // Off unless the user asks: scripts then reach the supply through the program.
    controlEndpointAction_ =
        addMenuItem(settingsMenu, "Control endpoint", "controlmi", &CommWindow::onControlEndpointToggled);
    controlEndpointAction_->setCheckable(true);
    controlEndpointAction_->setChecked(false);
    // The settings that live in ZarnPSU.ini, each in a dialog of its own.
    addMenuItem(settingsMenu, "&Telemetry...", "telemetrymi", &CommWindow::onTelemetrySettings);
    addMenuItem(settingsMenu, "&Preferences...", "preferencesmi", &CommWindow::onPreferences);
}

void CommWindow::initialize() {
    ctx_.link->setMeasurementPaused(false);
    logView_->clear();
    showHealth(ctx_.session->healthText());
    listener_.udpPort = udpPortSetting_;
    listener_.start();
}

void CommWindow::showHealth(const QString& text) {
    // The scripts that share the connection count with it.
    if (ctx_.control && ctx_.control->running())
        healthLabel_->setText(text + QStringLiteral("   Control clients %1").arg(ctx_.control->clientCount()));
    else
        healthLabel_->setText(text);
}

void CommWindow::shutDown() {
    // After this no report of the listener is made; one still queued goes with the window.
    if (listener_.running()) listener_.stop();
}

bool CommWindow::eventFilter(QObject* watched, QEvent* event) {
    bool handled = false;
    if ((watched == commandBox_ || watched == commandBox_->lineEdit() || watched == commandCompleter_->popup()) &&
        event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Taken here, so that no other way of the same key sends it again.
            guarded(this, [this] { onCommandBoxEnter(); });
            handled = true;
        }
    } else if ((watched == identityLabel_ || watched == userDataLabel_) &&
               event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* label = static_cast<QLabel*>(watched);
        if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint()))
            guarded(this, [&] { watched == identityLabel_ ? onIdentityLabelClicked() : onUserDataLabelClicked(); });
    } else if (watched == logView_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        guarded(this, [&] { onLogDoubleClicked(); });
        handled = true;
    } else if (watched == connectButton_ || watched == disconnectButton_ || watched == sendButton_) {
        // A button that cannot be pressed does not offer itself in the status bar:
        // Connect would say "connect to device" while connected. One that goes
        // out under the pointer takes its hint along.
        auto* button = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::StatusTip && !button->isEnabled()) {
            handled = !static_cast<QStatusTipEvent*>(event)->tip().isEmpty();
        } else if (event->type() == QEvent::EnabledChange && !button->isEnabled() &&
                   commStatusBar_->currentMessage() == button->statusTip()) {
            commStatusBar_->clearMessage();
        }
    }
    return handled || QMainWindow::eventFilter(watched, event);
}

}  // namespace psu
