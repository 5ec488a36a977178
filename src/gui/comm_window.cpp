#include "gui/comm_window.h"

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

#include "gui/comm_window_anchors.h"
#include "gui/error_report.h"

namespace psu {

namespace {

constexpr int statusBarHeight = 23;

void setHint(QWidget* w, const QString& hint) {
    w->setToolTip(hint);
    w->setStatusTip(hint);
}

}  // namespace

const QStringList& Tpsucomf::commandList() {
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

Tpsucomf::Tpsucomf(AppContext& ctx, uint16_t udpPort, QWidget* parent)
    : QMainWindow(parent), ctx_(ctx), udpLs(ctx.port), udpPortSetting_(udpPort) {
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
    resize(clientWidth, MainMenum->sizeHint().height() + clientHeight);
    FormCreate();
}

Tpsucomf::~Tpsucomf() { FormDestroy(); }

void Tpsucomf::buildControls() {
    auto* client = new QWidget(this);
    client->setObjectName("client");
    // The status bar takes the bottom of the client area; the rest is designed here.
    auto* layout = new AnchorLayout(QSize(clientWidth, clientHeight - statusBarHeight), client);

    hoste = new QLineEdit("192.168.1.182", client);
    hoste->setObjectName("hoste");
    setHint(hoste, "IP address of power supply");
    layout->addAnchored(hoste, QRect(25, 21, 128, 23));

    porte = new QLineEdit("8462", client);
    porte->setObjectName("porte");
    setHint(porte, "TCP port of power supply");
    layout->addAnchored(porte, QRect(160, 21, 56, 23));

    connectb = new QPushButton("&Connect", client);
    connectb->setObjectName("connectb");
    setHint(connectb, " connect to device ");
    layout->addAnchored(connectb, QRect(235, 20, 75, 25));

    disconnectb = new QPushButton("&Disconnect", client);
    disconnectb->setObjectName("disconnectb");
    setHint(disconnectb, " close connection ");
    disconnectb->setEnabled(false);
    layout->addAnchored(disconnectb, QRect(320, 20, 75, 25));

    // The identification comes from the supply: shown as it is, never as markup.
    idn_lab = new QLabel("IDN", client);
    idn_lab->setObjectName("idn_lab");
    idn_lab->setTextFormat(Qt::PlainText);
    layout->addAnchored(idn_lab, QRect(416, 13, 0, 0));

    pud_lab = new QLabel("PUD", client);
    pud_lab->setObjectName("pud_lab");
    pud_lab->setTextFormat(Qt::PlainText);
    layout->addAnchored(pud_lab, QRect(416, 35, 0, 0));

    ComboBox1 = new QComboBox(client);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);  // sending adds nothing to the list
    ComboBox1->addItems(commandList());
    ComboBox1->setCurrentIndex(0);
    // Completes inline to the end of the first item, in list order, that starts with the typed text.
    // SCPI ignores case, so the match does too, and the item's own spelling replaces what was typed.
    auto* completer = new QCompleter(ComboBox1->model(), ComboBox1);
    completer->setCompletionMode(QCompleter::InlineCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setModelSorting(QCompleter::UnsortedModel);
    ComboBox1->setCompleter(completer);
    connect(completer, qOverload<const QString&>(&QCompleter::highlighted), this, [this](const QString& item) {
        QLineEdit* edit = ComboBox1->lineEdit();
        const int typed = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        if (!item.startsWith(edit->text().left(typed), Qt::CaseInsensitive)) return;
        edit->setText(item);
        edit->setSelection(static_cast<int>(item.size()), typed - static_cast<int>(item.size()));
    });
    setHint(ComboBox1, "command");
    layout->addAnchored(ComboBox1, QRect(25, 64, 650, 23), Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);

    sendb = new QPushButton("&Send", client);
    sendb->setObjectName("sendb");
    setHint(sendb, " send data to device and read response ");
    sendb->setEnabled(false);
    layout->addAnchored(sendb, QRect(688, 64, 75, 21), Qt::TopEdge | Qt::RightEdge);

    Memo1 = new QPlainTextEdit(client);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setUndoRedoEnabled(false);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addAnchored(Memo1, QRect(25, 104, 734, 274), Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

    setCentralWidget(client);

    // QMainWindow shows the status tips of the controls in its status bar by itself.
    netstb = new QStatusBar(this);
    netstb->setObjectName("netstb");
    netstb->setFixedHeight(statusBarHeight);
    netstb->setSizeGripEnabled(false);
    setStatusBar(netstb);
    netstb->showMessage("No one");

    auto guardedClick = [this](void (Tpsucomf::*handler)()) {
        return [this, handler] { guarded(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(connectb, &QPushButton::clicked, this, guardedClick(&Tpsucomf::connectbClick));
    connect(disconnectb, &QPushButton::clicked, this, guardedClick(&Tpsucomf::disconnectbClick));
    connect(sendb, &QPushButton::clicked, this, guardedClick(&Tpsucomf::sendbClick));
    connect(clearlogmn, &QAction::triggered, this, guardedClick(&Tpsucomf::clearlogmnClick));
    connect(MenuItem2, &QAction::triggered, this, guardedClick(&Tpsucomf::MenuItem2Click));
    connect(logingmi, &QAction::triggered, this, guardedClick(&Tpsucomf::logingmiClick));
    connect(measautomn, &QAction::triggered, this, guardedClick(&Tpsucomf::measautomnClick));
    connect(highlightum, &QAction::triggered, this, guardedClick(&Tpsucomf::highlightumClick));
    connect(pulsingmi, &QAction::triggered, this, guardedClick(&Tpsucomf::pulsingmiClick));
    connect(MenuItem3, &QAction::triggered, this, guardedClick(&Tpsucomf::MenuItem3Click));
    connect(MenuItem5, &QAction::triggered, this, guardedClick(&Tpsucomf::MenuItem5Click));

    idn_lab->installEventFilter(this);
    pud_lab->installEventFilter(this);
    Memo1->viewport()->installEventFilter(this);
    ComboBox1->lineEdit()->installEventFilter(this);
}

void Tpsucomf::buildMenu() {
    MainMenum = new QMenuBar(this);
    MainMenum->setObjectName("MainMenum");
    setMenuBar(MainMenum);

    MenuItem1 = MainMenum->addMenu("&File");
    MenuItem1->setObjectName("MenuItem1");
    clearlogmn = MenuItem1->addAction("Clear log window!");
    clearlogmn->setObjectName("clearlogmn");
    MenuItem4 = MenuItem1->addSeparator();
    MenuItem4->setObjectName("MenuItem4");
    MenuItem2 = MenuItem1->addAction("&Close window");
    MenuItem2->setObjectName("MenuItem2");

    settingsmn = MainMenum->addMenu("Settings");
    settingsmn->setObjectName("settingsmn");
    // Check items toggle themselves before their handler runs; the handler reads the new state.
    logingmi = settingsmn->addAction("Detailed Logging");
    logingmi->setObjectName("logingmi");
    logingmi->setCheckable(true);
    logingmi->setChecked(false);
    measautomn = settingsmn->addAction("Measure automatic");
    measautomn->setObjectName("measautomn");
    measautomn->setCheckable(true);
    measautomn->setChecked(true);
    MenuItem6 = settingsmn->addSeparator();
    MenuItem6->setObjectName("MenuItem6");
    highlightum = settingsmn->addAction("&Higlight unit");
    highlightum->setObjectName("highlightum");
    highlightum->setVisible(false);
    pulsingmi = settingsmn->addAction(QString::fromUtf8("¤ Pulses"));
    pulsingmi->setObjectName("pulsingmi");
    pulsingmi->setCheckable(true);
    pulsingmi->setChecked(false);
    MenuItem3 = settingsmn->addAction("Generate pulses");
    MenuItem3->setObjectName("MenuItem3");
    MenuItem5 = settingsmn->addAction("get interfaces");
    MenuItem5->setObjectName("MenuItem5");
    MenuItem5->setVisible(false);
}

void Tpsucomf::FormCreate() {
    {
        std::lock_guard<std::mutex> lock(ctx_.link->exchLock);
        ctx_.link->measPaused = false;
    }
    ctx_.port->setReceiver(Wnd::Comm, this);
    Memo1->clear();
    udpLs.udpPort = udpPortSetting_;
    udpLs.Start();
}

void Tpsucomf::FormDestroy() {
    // Only our own registration: messages to a window that is gone go nowhere.
    if (ctx_.port->receiver(Wnd::Comm) == this) ctx_.port->setReceiver(Wnd::Comm, nullptr);
    if (udpLs.Running()) udpLs.Stop();
}

bool Tpsucomf::eventFilter(QObject* watched, QEvent* event) {
    bool handled = false;
    if (watched == ComboBox1->lineEdit() && event->type() == QEvent::KeyPress) {
        guarded(this, [&] { handled = ComboBox1KeyPress(static_cast<QKeyEvent*>(event)); });
    } else if ((watched == idn_lab || watched == pud_lab) && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* label = static_cast<QLabel*>(watched);
        if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint()))
            guarded(this, [&] { watched == idn_lab ? idn_labClick() : pud_labClick(); });
    } else if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        guarded(this, [&] { Memo1DblClick(); });
        handled = true;
    }
    return handled || QMainWindow::eventFilter(watched, event);
}

}  // namespace psu
