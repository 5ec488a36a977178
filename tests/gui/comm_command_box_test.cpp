// The command box as a user meets it: Enter sends however the key arrives,
// completion offers the list's commands without touching what was typed, and
// the address and port fields have labels; the status bar offers no button that
// cannot be pressed.

#include <QAbstractItemView>
#include <QCompleter>
#include <QLabel>
#include <QMenuBar>
#include <QWindow>

#include "comm_fixture.h"
#include "comm_controls.h"

using namespace psutest;

namespace {

// How a key reaches the command box.
enum class Route {
    system,    // as the window system delivers it: to the focus widget, or to the open popup
    lineEdit,  // straight to the box's line edit
};

const char* routeName(Route r) { return r == Route::system ? "system" : "line edit"; }

void press(Route route, QLineEdit* edit, Qt::Key key) {
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    if (route == Route::system)
        QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
    else
        QTest::keyClick(edit, key, modifiers);
}

// The first poll has been answered: the handshake is over.
bool polled(const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.rfind("meas:volt?;meas:curr?;", 0) == 0; });
}

QStringList popupItems(const QAbstractItemView* popup) {
    QStringList items;
    if (!popup->isVisible()) return items;
    for (int row = 0; row < popup->model()->rowCount(); ++row) items << popup->model()->index(row, 0).data().toString();
    return items;
}

}  // namespace

class CommandBoxTest : public CommWindowTest {
protected:
    void SetUp() override {
        CommWindowTest::SetUp();
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        ASSERT_TRUE(waitForMessage("UDP listener started"));
        edit = commtest::commandBox(w)->lineEdit();
        popup = commtest::control<QCompleter>(w, QStringLiteral("commandcompleter"))->popup();
    }

    // Types into the box as a user does: the keys go where the window system sends them.
    void typeFresh(const QString& text) {
        popup->hide();
        edit->clear();
        commtest::commandBox(w)->setFocus();
        QTest::keyClicks(static_cast<QWidget*>(nullptr), text);
    }

    QLineEdit* edit = nullptr;
    QAbstractItemView* popup = nullptr;
};

// Return and the keypad's Enter perform the Send button's click, enabled or not,
// with the completion popup shown or not and however the key arrives; the text
// goes out exactly as typed when no item was chosen, and only once.
TEST_F(CommandBoxTest, EnterSendsWhatWasTyped) {
    const struct {
        QString typed;
        bool popupShown;  // the text begins an item of the list, in another case
    } texts[] = {{"SIM:LOAD 5", false}, {"*IDN?", true}, {"SYST:ERR?", true}, {"Sour:Volt 1.5", false}};
    for (const auto& t : texts) {
        for (Route route : {Route::system, Route::lineEdit}) {
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
                for (bool sendEnabled : {false, true}) {
                    SCOPED_TRACE(t.typed.toStdString() + ", " + routeName(route) + ", " +
                                 (key == Qt::Key_Return ? "Return" : "keypad Enter") +
                                 (sendEnabled ? ", Send enabled" : ", Send disabled"));
                    commtest::sendButton(w)->setEnabled(sendEnabled);
                    drainQueue();
                    typeFresh(t.typed);
                    EXPECT_EQ(edit->text(), t.typed);
                    EXPECT_EQ(popup->isVisible(), t.popupShown);
                    const auto linesBefore = messages().size();
                    press(route, edit, key);
                    EXPECT_EQ(queued(), (std::vector<std::pair<int, std::string>>{{3, t.typed.toStdString()}}));
                    ASSERT_EQ(messages().size(), linesBefore + 1);
                    EXPECT_EQ(messages().back(), "SEND> " + t.typed);
                    EXPECT_EQ(edit->text(), t.typed);  // the box keeps it, as typed
                    EXPECT_FALSE(popup->isVisible());
                }
            }
        }
    }
    commtest::sendButton(w)->setEnabled(false);
}

// The popup lists the items that begin with the typed text, without regard to
// case and in list order; nothing is highlighted and the typed text stays.
TEST_F(CommandBoxTest, PopupOffersTheMatchingItemsInListOrder) {
    const std::vector<std::pair<QString, QStringList>> cases{
        {"sys", {"syst:err?", "system:interface:type all?", "syst:rem:cv:status rem", "syst:rem:cc:status rem"}},
        {"SYST", {"syst:err?", "system:interface:type all?", "syst:rem:cv:status rem", "syst:rem:cc:status rem"}},
        {"SYST:R", {"syst:rem:cv:status rem", "syst:rem:cc:status rem"}},
        {"sour:v", {"sour:volt:max?", "sour:volt 0"}},
        {"Sour:V", {"sour:volt:max?", "sour:volt 0"}},
        {"UOUT ", {"UOUT 0"}},
        {"meas:volt?;", {"meas:volt?;meas:curr?;uinp:cond?;stat:oper:regu:cond?;stat:oper:shut:cond?"}},
        {"uinp", {"uinp:cond?", "uinp:cond?"}},  // the list holds it twice
        {"*i", {"*idn?"}},
        {"*I", {"*idn?"}},
        {"xyz", {}},
        {"sour:volt 5", {}},  // typed on past the item "sour:volt 0"
    };
    for (const auto& [typed, offered] : cases) {
        SCOPED_TRACE(typed.toStdString());
        typeFresh(typed);
        EXPECT_EQ(edit->text(), typed);
        EXPECT_FALSE(edit->hasSelectedText());
        EXPECT_EQ(popupItems(popup), offered);
        if (popup->isVisible()) {
            EXPECT_FALSE(popup->currentIndex().isValid());
        }
        EXPECT_EQ(commtest::commandBox(w)->count(), psu::CommWindow::commandList().size());  // typing adds nothing
    }
    // Deleting back to nothing closes it.
    typeFresh("sy");
    ASSERT_TRUE(popup->isVisible());
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Backspace);
    QStringList beginWithS;
    for (const QString& item : psu::CommWindow::commandList())
        if (item.startsWith(QLatin1Char('s'), Qt::CaseInsensitive)) beginWithS << item;
    EXPECT_EQ(popupItems(popup), beginWithS);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "");
    EXPECT_FALSE(popup->isVisible());
}

// An item replaces the typed text only when the user accepts it: Enter on the
// highlighted item (which then goes out), or a click on it (which does not send).
// Moving through the popup and closing it with Escape leave the text alone.
TEST_F(CommandBoxTest, AnItemReplacesTheTextOnlyWhenAccepted) {
    for (Route route : {Route::system, Route::lineEdit}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(std::string(routeName(route)) + (key == Qt::Key_Return ? ", Return" : ", keypad Enter"));
            drainQueue();
            typeFresh("STAT:OPER:S");
            ASSERT_EQ(popupItems(popup),
                      (QStringList{"stat:oper:shut:cond?", "stat:oper:sett:cond?", "stat:oper:shut:prot:cond?"}));
            QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down);
            QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down);
            ASSERT_EQ(popup->currentIndex().row(), 1);
            EXPECT_EQ(edit->text(), "STAT:OPER:S");  // highlighted, not yet accepted
            press(route, edit, key);
            EXPECT_EQ(queued(), (std::vector<std::pair<int, std::string>>{{3, "stat:oper:sett:cond?"}}));
            EXPECT_EQ(messages().back(), "SEND> stat:oper:sett:cond?");
            EXPECT_EQ(edit->text(), "stat:oper:sett:cond?");
            EXPECT_FALSE(popup->isVisible());
        }
    }

    // Escape closes the popup; the text stays as typed and nothing is sent.
    drainQueue();
    typeFresh("Meas:");
    ASSERT_EQ(popupItems(popup),
              (QStringList{"meas:volt?", "meas:curr?",
                           "meas:volt?;meas:curr?;uinp:cond?;stat:oper:regu:cond?;stat:oper:shut:cond?"}));
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(edit->text(), "Meas:");
    EXPECT_TRUE(queued().empty());

    // A click on an item puts it into the box, without sending it.
    typeFresh("Meas:");
    ASSERT_TRUE(popup->isVisible());
    const QModelIndex second = popup->model()->index(1, 0);
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(second).center());
    EXPECT_EQ(edit->text(), "meas:curr?");
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(queued().empty());
}

// On the wire: what matched no item, or was not accepted, goes out byte for byte
// as typed; an accepted item as it is spelled in the list.
TEST_F(CommandBoxTest, TheSupplyGetsTheCommandAsTyped) {
    SimProcess sim;
    connectTo(sim);
    ASSERT_TRUE(waitForRecord(sim, polled));
    for (const QString& typed : {QString("SIM:LOAD 5"), QString("SYST:ERR?")}) {
        typeFresh(typed);
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
        ASSERT_TRUE(waitForLine(sim, typed.toStdString())) << typed.toStdString();
    }
    typeFresh("Uout");
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    ASSERT_TRUE(waitForLine(sim, "UOUT?"));
    // Nothing of these in another spelling.
    for (const std::string& line : sim.lines()) {
        EXPECT_NE(line, "sIM:LOAD 5");
        EXPECT_NE(line, "sYST:ERR?");
        EXPECT_NE(line, "Uout");
    }
}

// Labels name the address and port fields; Alt and their letter go there. No
// two mnemonics of the window share a letter.
TEST_F(CommandBoxTest, AddressAndPortHaveLabelsWithMnemonics) {
    EXPECT_EQ(commtest::control<QLabel>(w, QStringLiteral("hostlab"))->text(), "&Address:");
    EXPECT_EQ(commtest::control<QLabel>(w, QStringLiteral("portlab"))->text(), "&Port:");
    ASSERT_EQ(commtest::control<QLabel>(w, QStringLiteral("hostlab"))->buddy(), commtest::hostEdit(w));
    ASSERT_EQ(commtest::control<QLabel>(w, QStringLiteral("portlab"))->buddy(), commtest::portEdit(w));
    // Above their fields, within the window, clear of every other control.
    for (QLabel* label : {commtest::control<QLabel>(w, QStringLiteral("hostlab")),
                          commtest::control<QLabel>(w, QStringLiteral("portlab"))}) {
        QWidget* field = label->buddy();
        EXPECT_LE(label->geometry().bottom(), field->geometry().top()) << label->objectName().toStdString();
        EXPECT_EQ(label->x(), field->x());
        EXPECT_GE(label->y(), 0);
        for (QWidget* other : w->centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other == label || !other->isVisible()) continue;
            EXPECT_FALSE(label->geometry().intersects(other->geometry()))
                << label->objectName().toStdString() << " / " << other->objectName().toStdString();
        }
    }

    commtest::commandBox(w)->setFocus();
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(commtest::hostEdit(w)->hasFocus());
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(commtest::portEdit(w)->hasFocus());
    EXPECT_EQ(commtest::hostEdit(w)->text(), "192.168.1.182");  // the letters went nowhere else
    EXPECT_EQ(commtest::portEdit(w)->text(), "8462");

    QStringList captions{commtest::control<QLabel>(w, QStringLiteral("hostlab"))->text(),
                         commtest::control<QLabel>(w, QStringLiteral("portlab"))->text(),
                         commtest::connectButton(w)->text(), commtest::disconnectButton(w)->text(),
                         commtest::sendButton(w)->text()};
    for (QAction* menu : w->menuBar()->actions()) captions << menu->text();
    QString letters;
    for (const QString& caption : captions) {
        const qsizetype amp = caption.indexOf(QLatin1Char('&'));
        if (amp < 0 || amp + 1 >= caption.size()) continue;
        const QChar letter = caption.at(amp + 1).toLower();
        EXPECT_FALSE(letters.contains(letter)) << caption.toStdString();
        letters += letter;
    }
}

// A button that cannot be pressed does not offer itself in the status bar: once
// connected, nothing says "connect to device", also not with the pointer resting
// on Connect while it is pressed, nor when the pointer comes back to it.
TEST_F(CommandBoxTest, StatusBarOffersNoButtonThatCannotBePressed) {
    SimProcess sim;
    commtest::hostEdit(w)->setText("127.0.0.1");
    commtest::portEdit(w)->setText(QString::fromStdString(sim.portText()));
    QTest::mouseMove(commtest::connectButton(w));
    ASSERT_EQ(w->statusBar()->currentMessage(), " connect to device ");
    QTest::mouseClick(commtest::connectButton(w), Qt::LeftButton);
    ASSERT_FALSE(commtest::connectButton(w)->isEnabled());
    EXPECT_EQ(w->statusBar()->currentMessage(), "");
    ASSERT_TRUE(waitForRecord(sim, polled));
    QTest::mouseMove(commtest::logView(w));
    QTest::mouseMove(commtest::connectButton(w));
    EXPECT_EQ(w->statusBar()->currentMessage(), "");
    // An enabled button still says what it does.
    QTest::mouseMove(commtest::sendButton(w));
    EXPECT_EQ(w->statusBar()->currentMessage(), " send data to device and read response ");

    // The same for Send once disconnected.
    QTest::mouseMove(commtest::disconnectButton(w));
    QTest::mouseClick(commtest::disconnectButton(w), Qt::LeftButton);
    QTest::mouseMove(commtest::sendButton(w));
    EXPECT_FALSE(commtest::sendButton(w)->isEnabled());
    EXPECT_EQ(w->statusBar()->currentMessage(), "");
    QTest::mouseMove(commtest::connectButton(w));
    EXPECT_EQ(w->statusBar()->currentMessage(), " connect to device ");
}
