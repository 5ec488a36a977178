// The communication window without a supply: its controls and menus, the log,
// the commands it queues, the identification labels and the UDP reports.

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <asio.hpp>
#include <cerrno>
#include <functional>

#include "comm_fixture.h"

using namespace psutest;

namespace {

// The command list as the window must offer it: the repeat and the empty last item included.
const QStringList expectedCommands{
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

struct Placed {
    const char* name;
    QRect design;
    QRect grown;  // after the window grew by 100 x 60
};

const std::vector<Placed> placements{
    {"hoste", {25, 21, 128, 23}, {25, 21, 128, 23}},     {"porte", {160, 21, 56, 23}, {160, 21, 56, 23}},
    {"connectb", {235, 20, 75, 25}, {235, 20, 75, 25}},  {"disconnectb", {320, 20, 75, 25}, {320, 20, 75, 25}},
    {"ComboBox1", {25, 64, 650, 23}, {25, 64, 750, 23}}, {"sendb", {688, 64, 75, 21}, {788, 64, 75, 21}},
    {"Memo1", {25, 104, 734, 274}, {25, 104, 834, 334}},
};

QString udpStatus(const psu::CommWindow& w) { return w.commStatusBar->currentMessage(); }

// A handler that queues nothing.
constexpr int nothingQueued = -1;

std::vector<std::pair<int, std::string>> expectedQueue(int code, const std::string& text) {
    if (code == nothingQueued) return {};
    return {{code, text}};
}

}  // namespace

TEST_F(CommWindowTest, StartsAsDesigned) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_EQ(w->windowTitle(), "PSU Communication");
    EXPECT_EQ(w->centralWidget()->width(), 785);
    EXPECT_EQ(w->centralWidget()->height() + w->commStatusBar->height(), 422);
    EXPECT_EQ(w->commStatusBar->height(), 23);
    EXPECT_EQ(w->minimumSize(), QSize(521, 300));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    for (const auto& p : placements) {
        auto* c = w->findChild<QWidget*>(p.name);
        ASSERT_NE(c, nullptr) << p.name;
        EXPECT_EQ(c->geometry(), p.design) << p.name;
    }
    EXPECT_EQ(w->identityLabel->pos(), QPoint(416, 13));
    EXPECT_EQ(w->userDataLabel->pos(), QPoint(416, 35));

    EXPECT_EQ(w->hostEdit->text(), "192.168.1.182");
    EXPECT_EQ(w->portEdit->text(), "8462");
    EXPECT_EQ(w->connectButton->text(), "&Connect");
    EXPECT_EQ(w->disconnectButton->text(), "&Disconnect");
    EXPECT_EQ(w->sendButton->text(), "&Send");
    EXPECT_TRUE(w->connectButton->isEnabled());
    EXPECT_FALSE(w->disconnectButton->isEnabled());
    EXPECT_FALSE(w->sendButton->isEnabled());
    EXPECT_EQ(w->identityLabel->text(), "IDN");
    EXPECT_EQ(w->userDataLabel->text(), "PUD");

    const std::vector<std::pair<QWidget*, QString>> hints{
        {w->hostEdit, "IP address of power supply"},
        {w->portEdit, "TCP port of power supply"},
        {w->connectButton, " connect to device "},
        {w->disconnectButton, " close connection "},
        {w->commandBox, "command"},
        {w->sendButton, " send data to device and read response "},
    };
    for (const auto& [c, hint] : hints) {
        EXPECT_EQ(c->toolTip(), hint) << c->objectName().toStdString();
        EXPECT_EQ(c->statusTip(), hint) << c->objectName().toStdString();
    }

    QStringList items;
    for (int i = 0; i < w->commandBox->count(); ++i) items << w->commandBox->itemText(i);
    EXPECT_EQ(items, expectedCommands);
    EXPECT_TRUE(w->commandBox->isEditable());
    EXPECT_EQ(w->commandBox->currentIndex(), 0);
    EXPECT_EQ(w->commandBox->currentText(), "*idn?");

    EXPECT_TRUE(w->logView->isReadOnly());
    EXPECT_EQ(w->logView->lineWrapMode(), QPlainTextEdit::NoWrap);
    // The start report of the UDP listener may already be in; nothing else is.
    for (const auto& m : messages()) EXPECT_EQ(m, "UDP listener started");
    EXPECT_TRUE(QTest::qWaitFor([&] { return messages() == QStringList{"UDP listener started"}; }, 10000));
}

TEST_F(CommWindowTest, MenusAsDesigned) {
    EXPECT_EQ(w->menuBar(), w->commMenu);
    EXPECT_EQ(w->commFileMenu->title(), "&File");
    EXPECT_EQ(w->commSettingsMenu->title(), "Settings");
    EXPECT_EQ(w->commFileMenu->actions(), (QList<QAction*>{w->clearLogAction, w->fileSeparator, w->closeAction}));
    EXPECT_EQ(
        w->commSettingsMenu->actions(),
        (QList<QAction*>{w->detailedLoggingAction, w->measureAutomaticAction, w->settingsSeparator,
                         w->highlightUnitAction, w->pulsesAction, w->generatePulsesAction, w->getInterfacesAction,
                         w->reconnectAction, w->controlEndpointAction, w->telemetryAction, w->preferencesAction}));
    EXPECT_TRUE(w->fileSeparator->isSeparator());
    EXPECT_TRUE(w->settingsSeparator->isSeparator());

    struct Item {
        QAction* action;
        QString text;
        bool checkable, checked, visible;
    };
    const std::vector<Item> items{
        {w->clearLogAction, "Clear log window!", false, false, true},
        {w->closeAction, "&Close window", false, false, true},
        {w->detailedLoggingAction, "Detailed Logging", true, false, true},
        {w->reconnectAction, "Reconnect automatically", true, false, true},
        {w->controlEndpointAction, "Control endpoint", true, false, true},
        {w->telemetryAction, "&Telemetry...", false, false, true},
        {w->preferencesAction, "&Preferences...", false, false, true},
        {w->measureAutomaticAction, "Measure automatic", true, true, true},
        {w->highlightUnitAction, "&Higlight unit", false, false, false},
        {w->pulsesAction, QString::fromUtf8("¤ Pulses"), true, false, true},
        {w->generatePulsesAction, "Generate pulses", false, false, true},
        {w->getInterfacesAction, "get interfaces", false, false, false},
    };
    for (const auto& i : items) {
        const auto name = i.action->objectName().toStdString();
        EXPECT_EQ(i.action->text(), i.text) << name;
        EXPECT_EQ(i.action->isCheckable(), i.checkable) << name;
        EXPECT_EQ(i.action->isChecked(), i.checked) << name;
        EXPECT_EQ(i.action->isVisible(), i.visible) << name;
    }
}

TEST_F(CommWindowTest, AnchorsFollowTheWindowSize) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const QSize start = w->size();
    w->resize(start + QSize(100, 60));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->centralWidget()->width() == 885; }, 10000));
    for (const auto& p : placements) {
        auto* c = w->findChild<QWidget*>(p.name);
        EXPECT_EQ(c->geometry(), p.grown) << p.name;
    }
    EXPECT_EQ(w->identityLabel->pos(), QPoint(416, 13));

    // Down to the minimum: everything stays inside the window.
    w->resize(w->minimumSize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->size() == QSize(521, 300); }, 10000));
    for (const auto& p : placements) {
        auto* c = w->findChild<QWidget*>(p.name);
        EXPECT_TRUE(w->centralWidget()->rect().contains(c->geometry())) << p.name;
    }
}

TEST_F(CommWindowTest, LogLineStampsTrimsAndScrolls) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_TRUE(waitForMessage("UDP listener started"));
    w->logView->clear();

    w->logLine("line 0");
    ASSERT_EQ(logLines().size(), 1);
    const QString stamp = logLines()[0].left(14);
    ASSERT_TRUE(stampPattern().match(stamp).hasMatch()) << stamp.toStdString();
    const auto when = QDateTime::fromString("20" + stamp.trimmed(), "yyyyMMdd-hhmmss");
    ASSERT_TRUE(when.isValid()) << stamp.toStdString();
    EXPECT_LE(std::abs(when.secsTo(QDateTime::currentDateTime())), 60);

    for (int i = 1; i <= 70; ++i) w->logLine(QString("line %1").arg(i));
    ASSERT_EQ(logLines().size(), 71);
    w->logLine("line 71");
    EXPECT_EQ(logLines().size(), 71);
    EXPECT_EQ(messages().front(), "line 1");
    EXPECT_EQ(messages().back(), "line 71");

    // Joined status lines: one stamp, three lines; the count goes above 71.
    w->logLine("a\r\nb\r\nc");
    EXPECT_EQ(logLines().size(), 73);
    EXPECT_EQ(messages().front(), "line 2");
    EXPECT_TRUE(stampPattern().match(logLines()[70]).hasMatch());
    EXPECT_EQ(messages().mid(70), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(logLines().mid(71), (QStringList{"b", "c"}));  // no stamp of their own
    // Later entries remove one line each.
    w->logLine("after");
    EXPECT_EQ(logLines().size(), 73);
    EXPECT_EQ(messages().front(), "line 3");
    EXPECT_EQ(messages().back(), "after");

    auto* bar = w->logView->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    QTest::mouseDClick(w->logView->viewport(), Qt::LeftButton);
    EXPECT_TRUE(w->logView->toPlainText().isEmpty());
    w->logLine("again");
    EXPECT_EQ(messages(), QStringList{"again"});
    w->clearLogAction->trigger();
    EXPECT_TRUE(w->logView->toPlainText().isEmpty());
}

TEST_F(CommWindowTest, TheSessionsCommandsAreQueuedAndLogged) {
    ASSERT_TRUE(waitForMessage("UDP listener started"));
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<void()> command;  // as the front panel, the run or the link give it
        int commandCode;
        std::string commandText;
        QString logged;  // empty: nothing is logged
        std::function<void()> check;
    };
    auto& dev = *ctx.dev;
    auto& threadSide = ctx.link->threadSide;
    const std::vector<Case> cases{
        {"set-points, output off",
         [&] {
             dev.voltageSetpoint = 5;
             dev.currentSetpoint = 0.1;
             dev.outputOn = false;
         },
         [&] { ctx.session->sendSetpoints(); },
         1,
         "sour:volt 5.00;sour:curr 0.10;output 0",
         "SEND> sour:volt 5.00;sour:curr 0.10;output 0",
         {}},
        {"set-points, output on",
         [&] {
             dev.voltageSetpoint = 12.5;
             dev.currentSetpoint = 1;
             dev.outputOn = true;
         },
         [&] { ctx.session->sendSetpoints(); },
         1,
         "sour:volt 12.50;sour:curr 1.00;output 1",
         "SEND> sour:volt 12.50;sour:curr 1.00;output 1",
         {}},
        {"user outputs off",
         [&] {
             ctx.link->setOutputMask(0);
             threadSide.outputMask = 0x2A;
         },
         [&] { ctx.session->sendUout(); }, 1, "UOUT 0", "SEND> UOUT 0",
         [&] { EXPECT_EQ(threadSide.outputMask.load(), 0); }},
        {"user outputs 37",
         [&] {
             ctx.link->setOutputMask(37);
             threadSide.outputMask = 0;
         },
         [&] { ctx.session->sendUout(); }, 1, "UOUT 37", "SEND> UOUT 37",
         [&] { EXPECT_EQ(threadSide.outputMask.load(), 37); }},
        {"protection read", {}, [&] { ctx.session->readProtectionStatus(); }, 9, "", "", {}},
        {"detailed logging unchecked, nothing queued", [&] { w->detailedLoggingAction->setChecked(true); },
         [&] { w->showDetailedLoggingOff(); }, nothingQueued, "", "",
         [&] { EXPECT_FALSE(w->detailedLoggingAction->isChecked()); }},
    };
    for (const auto& c : cases) {
        drainQueue();
        if (c.before) c.before();
        const auto linesBefore = messages().size();
        c.command();
        EXPECT_EQ(queued(), expectedQueue(c.commandCode, c.commandText)) << c.name;
        if (c.logged.isEmpty()) {
            EXPECT_EQ(messages().size(), linesBefore) << c.name;
        } else {
            ASSERT_EQ(messages().size(), linesBefore + 1) << c.name;
            EXPECT_EQ(messages().back(), c.logged) << c.name;
        }
        if (c.check) c.check();
    }
}

TEST_F(CommWindowTest, MenuItemsQueueTheirCodes) {
    ASSERT_TRUE(waitForMessage("UDP listener started"));
    struct Step {
        QAction* action;
        int commandCode;
        std::string commandText;
        QString logged;
        std::function<void()> check;
    };
    auto paused = [&] { return ctx.link->readMailbox().measurementPaused; };
    const std::vector<Step> steps{
        {w->detailedLoggingAction, 4, "", "", [&] { EXPECT_TRUE(w->detailedLoggingAction->isChecked()); }},
        {w->detailedLoggingAction, 5, "", "", [&] { EXPECT_FALSE(w->detailedLoggingAction->isChecked()); }},
        {w->measureAutomaticAction, 99, "", "", [&] { EXPECT_TRUE(paused()); }},
        {w->measureAutomaticAction, 0, "", "", [&] { EXPECT_FALSE(paused()); }},
        {w->pulsesAction, 7, "", "", [&] { EXPECT_EQ(w->pulsesAction->text(), QString::fromUtf8("½ Pulsating")); }},
        {w->pulsesAction, 8, "", "", [&] { EXPECT_EQ(w->pulsesAction->text(), QString::fromUtf8("¤ Light ON")); }},
        {w->pulsesAction, 7, "", "", [&] { EXPECT_EQ(w->pulsesAction->text(), QString::fromUtf8("½ Pulsating")); }},
        {w->generatePulsesAction, 6, "", "", {}},
        {w->highlightUnitAction, 3, "SYSTem:FROntpanel:HIGhlight", "SEND> SYSTem:FROntpanel:HIGhlight", {}},
        {w->getInterfacesAction, 3, "system:interface:type all?", "SEND> system:interface:type all?", {}},
    };
    for (const auto& s : steps) {
        const auto name = s.action->objectName().toStdString();
        drainQueue();
        const auto linesBefore = messages().size();
        s.action->trigger();
        EXPECT_EQ(queued(), expectedQueue(s.commandCode, s.commandText)) << name;
        if (s.logged.isEmpty()) {
            EXPECT_EQ(messages().size(), linesBefore) << name;
        } else {
            ASSERT_EQ(messages().size(), linesBefore + 1) << name;
            EXPECT_EQ(messages().back(), s.logged) << name;
        }
        if (s.check) s.check();
    }
}

TEST_F(CommWindowTest, EmptyCommandBoxQueuesAnEmptyCommand) {
    ASSERT_TRUE(waitForMessage("UDP listener started"));
    w->commandBox->setCurrentIndex(w->commandBox->count() - 1);
    ASSERT_EQ(w->commandBox->currentText(), "");
    drainQueue();
    QTest::keyClick(w->commandBox->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(queued(), expectedQueue(3, ""));
    EXPECT_EQ(messages().back(), "SEND> ");
}

// Nothing is lost without a word: a full queue (no connection takes from it)
// refuses the next command, and the log says which.
TEST_F(CommWindowTest, AFullQueueRefusesTheNextCommandAndSaysSo) {
    ASSERT_TRUE(waitForMessage("UDP listener started"));
    drainQueue();
    auto* edit = w->commandBox->lineEdit();
    const auto typeAndEnter = [&](const QString& text) {
        w->commandBox->setEditText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    };
    for (int i = 0; i < 64; ++i) typeAndEnter(QStringLiteral("UOUT %1").arg(i));
    EXPECT_EQ(messages().back(), "SEND> UOUT 63");
    typeAndEnter(QStringLiteral("UOUT 64"));
    EXPECT_EQ(messages().back(), "Command queue full (64), not sent: UOUT 64");
    ctx.session->readProtectionStatus();
    EXPECT_EQ(messages().back(), "Command queue full (64), not sent: stat:oper:shut:prot:cond?");
    ctx.dev->voltageSetpoint = 5;
    ctx.dev->currentSetpoint = 1;
    ctx.dev->outputOn = true;
    ctx.session->sendSetpoints();
    EXPECT_EQ(messages().back(), "Command queue full (64), not sent: sour:volt 5.00;sour:curr 1.00;output 1");
    const auto waiting = queued();
    ASSERT_EQ(waiting.size(), 64u);
    EXPECT_EQ(waiting.front(), std::make_pair(3, std::string("UOUT 0")));
    EXPECT_EQ(waiting.back(), std::make_pair(3, std::string("UOUT 63")));
}

TEST_F(CommWindowTest, IdentityLabelsShowPlainTextAndCopyOnClick) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_EQ(w->identityLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(w->userDataLabel->textFormat(), Qt::PlainText);

    const std::string idn = "<b>DELTA</b> &amp; <i>PS</i>";
    ctx.dev->setIdentity(idn);
    ctx.session->linkReports()->identityRead(psu::IdentityField::identity);
    EXPECT_EQ(w->identityLabel->text(), QString::fromStdString(idn));
    EXPECT_EQ(w->userDataLabel->text(), "PUD");  // not known yet: the caption stays

    const std::string pud = "<font color=red>pud</font>";
    ctx.dev->setUserData(pud);
    ctx.session->linkReports()->identityRead(psu::IdentityField::userData);
    EXPECT_EQ(w->identityLabel->text(), QString::fromStdString(idn));
    EXPECT_EQ(w->userDataLabel->text(), QString::fromStdString(pud));

    QTest::mouseClick(w->identityLabel, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(idn));
    QTest::mouseClick(w->userDataLabel, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(pud));
}

TEST_F(CommWindowTest, ClosingOnlyHides) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_TRUE(waitForMessage("UDP listener started"));
    w->closeAction->trigger();
    EXPECT_FALSE(w->isVisible());
    w->show();
    EXPECT_TRUE(w->close());  // the title bar's close
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->udpListener().running());
    EXPECT_FALSE(w->udpListener().threadEnded());
    // Hidden, it still logs what the session queues.
    ctx.link->setOutputMask(3);
    ctx.session->sendUout();
    EXPECT_EQ(messages().back(), "SEND> UOUT 3");
}

TEST_F(CommWindowTest, DestructionStopsTheListenerAndHearsNoMore) {
    ASSERT_TRUE(waitForMessage("UDP listener started"));
    w.reset();
    // What the session says from now on reaches no window.
    ctx.session->sendUout();
    ctx.session->linkReports()->identityRead(psu::IdentityField::identity);
    QCoreApplication::processEvents();
    EXPECT_EQ(ctx.link->liveThreads(), 0);
}

TEST_F(CommWindowTest, ReportsUdpDatagrams) {
    ASSERT_TRUE(waitForMessage("UDP listener started"));
    EXPECT_EQ(udpStatus(*w), " UDP: 0000FFFF");
    const auto port = w->udpListener().boundPort();
    ASSERT_NE(port, 0);
    struct Case {
        std::string payload;
        QString logged;
        QString status;
    };
    const std::vector<Case> cases{
        {"0102030405", "<UDP 127.0.0.1 [01 02 03 04 05]", " UDP: 01020304"},
        {"12ab", "<UDP 127.0.0.1 [12 AB]", " UDP: 000012AB"},
        {"000000ff", "<UDP 127.0.0.1 [00 00 00 FF]", " UDP: 000000FF"},
        {"a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3", "<UDP 127.0.0.1 [A0 A1 A2 A3 A4 A5 A6 A7]", " UDP: A0A1A2A3"},
        {"", "<UDP 127.0.0.1 []", " UDP: 00000000"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--udp-send", "127.0.0.1:" + std::to_string(port)};
        if (!c.payload.empty()) args.insert(args.end(), {"--payload", c.payload});
        const auto before = messages().size();
        ASSERT_EQ(runSimOnce(args), 0) << c.payload;
        ASSERT_TRUE(QTest::qWaitFor([&] { return messages().size() > before; }, 10000)) << c.payload;
        EXPECT_EQ(messages().back(), c.logged) << c.payload;
        EXPECT_EQ(udpStatus(*w), c.status) << c.payload;
    }
}

TEST(CommWindowUdp, PortInUseIsLoggedOnce) {
    asio::io_context io;
    asio::ip::udp::socket holder(io, asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0));
    const auto taken = holder.local_endpoint().port();

    psu::AppContext ctx;
    psu::CommWindow w(ctx, taken);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.udpListener().threadEnded(); }, 10000));
    QCoreApplication::processEvents();  // the report was posted before the thread ended
    const QString text = w.logView->toPlainText();
    const QString failed = " UDP Bind failed with error code " + QString::number(EADDRINUSE);
    EXPECT_EQ(text.count("UDP Bind failed"), 1);
    EXPECT_TRUE(text.endsWith(failed)) << text.toStdString();
    EXPECT_FALSE(text.contains("UDP listener started"));
    EXPECT_EQ(w.commStatusBar->currentMessage(), " UDP: 0000FFFF");
    EXPECT_TRUE(w.udpListener().running());  // freed only when the window goes
}
