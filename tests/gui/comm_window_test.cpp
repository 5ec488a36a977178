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
#include "comm_controls.h"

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

// One row serves two tests: StartsAsDesigned compares "design" with the geometry at the start
// size, AnchorsFollowTheWindowSize compares "grown". The name is the object name that findChild
// looks up, so renaming a control means changing its row too.
struct Placed {
    const char* name;
    QRect design;
    QRect grown;  // after the window grew by 100 x 60
};

// The difference between the two rectangles is the anchor of a control. ComboBox1 goes from 650 to
// 750 wide, so it holds both sides; sendb keeps its 75 and moves from 688 to 788, so it follows
// the right edge; Memo1 gains 100 x 60 and follows both. The other four keep to the top left
// corner.
const std::vector<Placed> placements{
    {"hoste", {25, 21, 128, 23}, {25, 21, 128, 23}},     {"porte", {160, 21, 56, 23}, {160, 21, 56, 23}},
    {"connectb", {235, 20, 75, 25}, {235, 20, 75, 25}},  {"disconnectb", {320, 20, 75, 25}, {320, 20, 75, 25}},
    {"ComboBox1", {25, 64, 650, 23}, {25, 64, 750, 23}}, {"sendb", {688, 64, 75, 21}, {788, 64, 75, 21}},
    {"Memo1", {25, 104, 734, 274}, {25, 104, 834, 334}},
};

// currentMessage() gives the text put there with showMessage, with its leading space, so the
// expected strings begin with " UDP: ".
QString udpStatus(const psu::CommWindow& w) { return w.statusBar()->currentMessage(); }

// A handler that queues nothing.
constexpr int nothingQueued = -1;

// The result has the shape of queued(), so one comparison checks the number of entries as well as
// the code and text. "Nothing" needs a value of its own: 0 is a real code, queued when the
// measurement is switched on again.
std::vector<std::pair<int, std::string>> expectedQueue(int code, const std::string& text) {
    if (code == nothingQueued) return {};
    return {{code, text}};
}

}  // namespace

// The geometry is read only after the window is exposed, since a window that was never shown need
// not have its final layout yet.
TEST_F(CommWindowTest, StartsAsDesigned) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_EQ(w->windowTitle(), "PSU Communication");
    EXPECT_EQ(w->centralWidget()->width(), 785);
    // The menu bar is left out of this sum. With a status bar of 23 the central widget is 399
    // high, so Memo1, which ends at 104 + 274 = 378, leaves 21 below it.
    EXPECT_EQ(w->centralWidget()->height() + w->statusBar()->height(), 422);
    EXPECT_EQ(w->statusBar()->height(), 23);
    EXPECT_EQ(w->minimumSize(), QSize(521, 300));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    for (const auto& p : placements) {
        // findChild gives null for a name that is gone; the ASSERT stops the test before the next
        // line would use it.
        auto* c = w->findChild<QWidget*>(p.name);
        ASSERT_NE(c, nullptr) << p.name;
        EXPECT_EQ(c->geometry(), p.design) << p.name;
    }
    // For the two labels only the position is fixed, not the size, which is why they have no row
    // in the placements.
    EXPECT_EQ(commtest::identityLabel(w)->pos(), QPoint(416, 13));
    EXPECT_EQ(commtest::userDataLabel(w)->pos(), QPoint(416, 35));

    EXPECT_EQ(commtest::hostEdit(w)->text(), "192.168.1.182");
    EXPECT_EQ(commtest::portEdit(w)->text(), "8462");
    EXPECT_EQ(commtest::connectButton(w)->text(), "&Connect");
    EXPECT_EQ(commtest::disconnectButton(w)->text(), "&Disconnect");
    EXPECT_EQ(commtest::sendButton(w)->text(), "&Send");
    EXPECT_TRUE(commtest::connectButton(w)->isEnabled());
    EXPECT_FALSE(commtest::disconnectButton(w)->isEnabled());
    // Only the button waits for a connection. Return in the command box queues its command even
    // without one, as the tests further down rely on.
    EXPECT_FALSE(commtest::sendButton(w)->isEnabled());
    EXPECT_EQ(commtest::identityLabel(w)->text(), "IDN");
    EXPECT_EQ(commtest::userDataLabel(w)->text(), "PUD");

    // The spaces at the ends of some hints are part of the text and are compared too. Each hint
    // must be both tool tip and status tip, so a change to one needs the other.
    const std::vector<std::pair<QWidget*, QString>> hints{
        {commtest::hostEdit(w), "IP address of power supply"},
        {commtest::portEdit(w), "TCP port of power supply"},
        {commtest::connectButton(w), " connect to device "},
        {commtest::disconnectButton(w), " close connection "},
        {commtest::commandBox(w), "command"},
        {commtest::sendButton(w), " send data to device and read response "},
    };
    for (const auto& [c, hint] : hints) {
        EXPECT_EQ(c->toolTip(), hint) << c->objectName().toStdString();
        EXPECT_EQ(c->statusTip(), hint) << c->objectName().toStdString();
    }

    QStringList items;
    for (int i = 0; i < commtest::commandBox(w)->count(); ++i) items << commtest::commandBox(w)->itemText(i);
    // The lists are compared item by item in order. Position counts: the test of the empty command
    // picks the last item by its index.
    EXPECT_EQ(items, expectedCommands);
    EXPECT_TRUE(commtest::commandBox(w)->isEditable());
    EXPECT_EQ(commtest::commandBox(w)->currentIndex(), 0);
    EXPECT_EQ(commtest::commandBox(w)->currentText(), "*idn?");

    EXPECT_TRUE(commtest::logView(w)->isReadOnly());
    EXPECT_EQ(commtest::logView(w)->lineWrapMode(), QPlainTextEdit::NoWrap);
    // The start report of the UDP listener may already be in; nothing else is.
    for (const auto& m : messages()) EXPECT_EQ(m, "UDP listener started");
    // The loop before this also passes on an empty log, so this waits for the report itself. The
    // whole list is compared, so a second entry of any kind would make the wait run out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return messages() == QStringList{"UDP listener started"}; }, 10000));
}

TEST_F(CommWindowTest, MenusAsDesigned) {
    EXPECT_EQ(w->menuBar(), w->menuBar());
    EXPECT_EQ(commtest::control<QMenu>(w, QStringLiteral("MenuItem1"))->title(), "&File");
    EXPECT_EQ(commtest::control<QMenu>(w, QStringLiteral("settingsmn"))->title(), "Settings");
    // actions() holds pointers in menu order, separators and hidden items included, so a moved,
    // added or dropped item fails here even if the user would not see it.
    EXPECT_EQ(commtest::control<QMenu>(w, QStringLiteral("MenuItem1"))->actions(),
              (QList<QAction*>{commtest::action(w, "clearlogmn"), commtest::action(w, "MenuItem4"),
                               commtest::action(w, "MenuItem2")}));
    EXPECT_EQ(
        commtest::control<QMenu>(w, QStringLiteral("settingsmn"))->actions(),
        (QList<QAction*>{
            commtest::action(w, "logingmi"), commtest::action(w, "measautomn"), commtest::action(w, "MenuItem6"),
            commtest::action(w, "highlightum"), commtest::action(w, "pulsingmi"), commtest::action(w, "MenuItem3"),
            commtest::action(w, "MenuItem5"), commtest::action(w, "reconnectmi"), commtest::action(w, "controlmi"),
            commtest::action(w, "telemetrymi"), commtest::action(w, "preferencesmi")}));
    EXPECT_TRUE(commtest::action(w, "MenuItem4")->isSeparator());
    EXPECT_TRUE(commtest::action(w, "MenuItem6")->isSeparator());

    struct Item {
        QAction* action;
        QString text;
        bool checkable, checked, visible;
    };
    // "Measure automatic" is the only item checked at the start, so its first trigger switches it
    // off. MenuItemsQueueTheirCodes depends on that order.
    const std::vector<Item> items{
        {commtest::action(w, "clearlogmn"), "Clear log window!", false, false, true},
        {commtest::action(w, "MenuItem2"), "&Close window", false, false, true},
        {commtest::action(w, "logingmi"), "Detailed Logging", true, false, true},
        {commtest::action(w, "reconnectmi"), "Reconnect automatically", true, false, true},
        {commtest::action(w, "controlmi"), "Control endpoint", true, false, true},
        {commtest::action(w, "telemetrymi"), "&Telemetry...", false, false, true},
        {commtest::action(w, "preferencesmi"), "&Preferences...", false, false, true},
        {commtest::action(w, "measautomn"), "Measure automatic", true, true, true},
        {commtest::action(w, "highlightum"), "&Higlight unit", false, false, false},
        {commtest::action(w, "pulsingmi"), QString::fromUtf8("¤ Pulses"), true, false, true},
        {commtest::action(w, "MenuItem3"), "Generate pulses", false, false, true},
        {commtest::action(w, "MenuItem5"), "get interfaces", false, false, false},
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
    // The resize may be carried out only when the window system answers, so the test waits for the
    // new width, 785 + 100 = 885, before it reads any geometry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->centralWidget()->width() == 885; }, 10000));
    for (const auto& p : placements) {
        auto* c = w->findChild<QWidget*>(p.name);
        EXPECT_EQ(c->geometry(), p.grown) << p.name;
    }
    EXPECT_EQ(commtest::identityLabel(w)->pos(), QPoint(416, 13));

    // Down to the minimum: everything stays inside the window.
    w->resize(w->minimumSize());
    // At 521 wide the design places no longer fit: sendb starts at 688. Keeping its 22 pixels to
    // the right edge it has to move to 521 - 22 - 75 = 424, and ComboBox1 and Memo1 have to
    // shrink.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->size() == QSize(521, 300); }, 10000));
    for (const auto& p : placements) {
        auto* c = w->findChild<QWidget*>(p.name);
        EXPECT_TRUE(w->centralWidget()->rect().contains(c->geometry())) << p.name;
    }
}

TEST_F(CommWindowTest, LogLineStampsTrimsAndScrolls) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // The listener reports from its own thread. Waiting for its line before clearing keeps it from
    // turning up later and upsetting the line counts below.
    ASSERT_TRUE(waitForMessage("UDP listener started"));
    commtest::logView(w)->clear();

    w->logLine("line 0");
    ASSERT_EQ(logLines().size(), 1);
    // A stamp is 14 characters: six digits, a hyphen, six digits and a space. The year has two
    // digits, so "20" is put in front before parsing, and the space is trimmed off.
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
    // 73 - 1 + 1 = 73: the log does not shrink back to 71 after an entry of several lines.
    EXPECT_EQ(logLines().size(), 73);
    EXPECT_EQ(messages().front(), "line 3");
    EXPECT_EQ(messages().back(), "after");

    auto* bar = commtest::logView(w)->verticalScrollBar();
    // Without this the next check would prove nothing: if all lines fitted, value and maximum
    // would both be 0.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // A text edit gets its mouse events through the viewport, so the double click has to be sent
    // there and not to the edit itself.
    QTest::mouseDClick(commtest::logView(w)->viewport(), Qt::LeftButton);
    EXPECT_TRUE(commtest::logView(w)->toPlainText().isEmpty());
    w->logLine("again");
    EXPECT_EQ(messages(), QStringList{"again"});
    commtest::action(w, "clearlogmn")->trigger();
    EXPECT_TRUE(commtest::logView(w)->toPlainText().isEmpty());
}

TEST_F(CommWindowTest, TheSessionsCommandsAreQueuedAndLogged) {
    ASSERT_TRUE(waitForMessage("UDP listener started"));
    // Each row is one command given from outside the window. "before" sets the state it reads, and
    // "check" looks at effects that neither the queue nor the log shows. Either may be empty.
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
             // Both values are sent with two decimals, so 0.1 has to read "0.10", and the output
             // state goes along in the same line.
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
             // Set after setOutputMask and to another value than the expected 0, so that the check
             // can pass only if sendUout itself hands the mask to the thread side. The next case
             // does the same the other way round, from 0 to 37.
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
        {"detailed logging unchecked, nothing queued", [&] { commtest::action(w, "logingmi")->setChecked(true); },
         [&] { w->showDetailedLoggingOff(); }, nothingQueued, "", "",
         [&] { EXPECT_FALSE(commtest::action(w, "logingmi")->isChecked()); }},
    };
    for (const auto& c : cases) {
        // Draining matters for the log too: a set-point command still waiting would be replaced by
        // the next one and its entry taken out, so the log would not grow by one line. It also
        // comes before the setup, so anything the setup queues would show up as an extra entry.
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
    // The steps share one window and build on each other: a second trigger of the same item undoes
    // the first, as 4 then 5 for the logging and 99 then 0 for the measurement. The last item and
    // "highlightum" are hidden in the menu but must still queue their command when triggered.
    const std::vector<Step> steps{
        {commtest::action(w, "logingmi"), 4, "", "",
         [&] { EXPECT_TRUE(commtest::action(w, "logingmi")->isChecked()); }},
        {commtest::action(w, "logingmi"), 5, "", "",
         [&] { EXPECT_FALSE(commtest::action(w, "logingmi")->isChecked()); }},
        {commtest::action(w, "measautomn"), 99, "", "", [&] { EXPECT_TRUE(paused()); }},
        {commtest::action(w, "measautomn"), 0, "", "", [&] { EXPECT_FALSE(paused()); }},
        {commtest::action(w, "pulsingmi"), 7, "", "",
         [&] { EXPECT_EQ(commtest::action(w, "pulsingmi")->text(), QString::fromUtf8("½ Pulsating")); }},
        {commtest::action(w, "pulsingmi"), 8, "", "",
         [&] { EXPECT_EQ(commtest::action(w, "pulsingmi")->text(), QString::fromUtf8("¤ Light ON")); }},
        {commtest::action(w, "pulsingmi"), 7, "", "",
         [&] { EXPECT_EQ(commtest::action(w, "pulsingmi")->text(), QString::fromUtf8("½ Pulsating")); }},
        {commtest::action(w, "MenuItem3"), 6, "", "", {}},
        {commtest::action(w, "highlightum"), 3, "SYSTem:FROntpanel:HIGhlight", "SEND> SYSTem:FROntpanel:HIGhlight", {}},
        {commtest::action(w, "MenuItem5"), 3, "system:interface:type all?", "SEND> system:interface:type all?", {}},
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
    commtest::commandBox(w)->setCurrentIndex(commtest::commandBox(w)->count() - 1);
    ASSERT_EQ(commtest::commandBox(w)->currentText(), "");
    drainQueue();
    // Return has to go to the line edit inside the combo box, which has the typed text. An empty
    // text is not swallowed: it is queued with code 3 like any typed command and logged with
    // nothing after "SEND> ".
    QTest::keyClick(commtest::commandBox(w)->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(queued(), expectedQueue(3, ""));
    EXPECT_EQ(messages().back(), "SEND> ");
}

// Nothing is lost without a word: a full queue (no connection takes from it)
// refuses the next command, and the log says which.
TEST_F(CommWindowTest, AFullQueueRefusesTheNextCommandAndSaysSo) {
    ASSERT_TRUE(waitForMessage("UDP listener started"));
    drainQueue();
    auto* edit = commtest::commandBox(w)->lineEdit();
    const auto typeAndEnter = [&](const QString& text) {
        commtest::commandBox(w)->setEditText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    };
    // From the drained queue, "UOUT 0" to "UOUT 63" are exactly the 64 that fit, so "UOUT 64" is
    // the first to be refused.
    for (int i = 0; i < 64; ++i) typeAndEnter(QStringLiteral("UOUT %1").arg(i));
    EXPECT_EQ(messages().back(), "SEND> UOUT 63");
    typeAndEnter(QStringLiteral("UOUT 64"));
    EXPECT_EQ(messages().back(), "Command queue full (64), not sent: UOUT 64");
    ctx.session->readProtectionStatus();
    // This command is queued as a bare code 9 without text, so the refusal has to name the query
    // it stands for.
    EXPECT_EQ(messages().back(), "Command queue full (64), not sent: stat:oper:shut:prot:cond?");
    ctx.dev->voltageSetpoint = 5;
    ctx.dev->currentSetpoint = 1;
    ctx.dev->outputOn = true;
    ctx.session->sendSetpoints();
    EXPECT_EQ(messages().back(), "Command queue full (64), not sent: sour:volt 5.00;sour:curr 1.00;output 1");
    const auto waiting = queued();
    // A refusal drops the new command and not the oldest: after three of them the first and last
    // of the 64 are still in place.
    ASSERT_EQ(waiting.size(), 64u);
    EXPECT_EQ(waiting.front(), std::make_pair(3, std::string("UOUT 0")));
    EXPECT_EQ(waiting.back(), std::make_pair(3, std::string("UOUT 63")));
}

TEST_F(CommWindowTest, IdentityLabelsShowPlainTextAndCopyOnClick) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // A label left at its default format would take text with tags for rich text and hide them.
    // The identity comes from the device, so it has to appear character for character.
    EXPECT_EQ(commtest::identityLabel(w)->textFormat(), Qt::PlainText);
    EXPECT_EQ(commtest::userDataLabel(w)->textFormat(), Qt::PlainText);

    const std::string idn = "<b>DELTA</b> &amp; <i>PS</i>";
    ctx.dev->setIdentity(idn);
    // The report names only the field; the text is read from the device state, so it has to be
    // stored there first.
    ctx.session->linkReports()->identityRead(psu::IdentityField::identity);
    EXPECT_EQ(commtest::identityLabel(w)->text(), QString::fromStdString(idn));
    EXPECT_EQ(commtest::userDataLabel(w)->text(), "PUD");  // not known yet: the caption stays

    const std::string pud = "<font color=red>pud</font>";
    ctx.dev->setUserData(pud);
    ctx.session->linkReports()->identityRead(psu::IdentityField::userData);
    // A report for one field must leave the other label as it was.
    EXPECT_EQ(commtest::identityLabel(w)->text(), QString::fromStdString(idn));
    EXPECT_EQ(commtest::userDataLabel(w)->text(), QString::fromStdString(pud));

    QTest::mouseClick(commtest::identityLabel(w), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(idn));
    QTest::mouseClick(commtest::userDataLabel(w), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(pud));
}

TEST_F(CommWindowTest, ClosingOnlyHides) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_TRUE(waitForMessage("UDP listener started"));
    commtest::action(w, "MenuItem2")->trigger();
    EXPECT_FALSE(w->isVisible());
    w->show();
    // close() returning true means the close was accepted. The window object has to outlive it,
    // since the test goes on using it and the listener thread must still be running.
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
    // Nothing is compared for these two calls: they have to run with no window left to hear them.
    // The event loop then runs once, so that anything still posted to the window would come out
    // here.
    ctx.session->linkReports()->identityRead(psu::IdentityField::identity);
    QCoreApplication::processEvents();
    EXPECT_EQ(ctx.link->liveThreads(), 0);
}

TEST_F(CommWindowTest, ReportsUdpDatagrams) {
    ASSERT_TRUE(waitForMessage("UDP listener started"));
    EXPECT_EQ(udpStatus(*w), " UDP: 0000FFFF");
    // The port is asked from the listener, and only after its start report, since before that it
    // need not be bound.
    const auto port = w->udpListener().boundPort();
    ASSERT_NE(port, 0);
    struct Case {
        std::string payload;
        QString logged;
        QString status;
    };
    // The log shows at most the first 8 bytes, as with the payload of 20. The status takes up to 4
    // bytes as one number, first byte highest: "0102030405" gives 01020304, "12ab" is filled with
    // zeros on the left to 000012AB, and an empty datagram gives 00000000 instead of leaving the
    // previous value.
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
        // Counted before the sender runs, because the datagram can arrive while it is still
        // running. Waiting for growth works only while the log is below its limit of 71 lines;
        // this test adds just five.
        const auto before = messages().size();
        ASSERT_EQ(runSimOnce(args), 0) << c.payload;
        ASSERT_TRUE(QTest::qWaitFor([&] { return messages().size() > before; }, 10000)) << c.payload;
        EXPECT_EQ(messages().back(), c.logged) << c.payload;
        EXPECT_EQ(udpStatus(*w), c.status) << c.payload;
    }
}

TEST(CommWindowUdp, PortInUseIsLoggedOnce) {
    asio::io_context io;
    // Port 0 lets the system choose a free port, and the socket stays open to the end of the test,
    // so the window's bind to the same number is bound to fail.
    asio::ip::udp::socket holder(io, asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0));
    const auto taken = holder.local_endpoint().port();

    psu::AppContext ctx;
    psu::CommWindow w(ctx, taken);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.udpListener().threadEnded(); }, 10000));
    QCoreApplication::processEvents();  // the report was posted before the thread ended
    const QString text = commtest::logView(&w)->toPlainText();
    // The number of this error differs between platforms, so it is taken from the system header
    // and not written out.
    const QString failed = " UDP Bind failed with error code " + QString::number(EADDRINUSE);
    // One entry only: the failure ends the listener thread, and it must not be reported again.
    EXPECT_EQ(text.count("UDP Bind failed"), 1);
    EXPECT_TRUE(text.endsWith(failed)) << text.toStdString();
    EXPECT_FALSE(text.contains("UDP listener started"));
    EXPECT_EQ(w.statusBar()->currentMessage(), " UDP: 0000FFFF");
    EXPECT_TRUE(w.udpListener().running());  // freed only when the window goes
}
