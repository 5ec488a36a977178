// The front panel by keyboard alone: Tab through the window and out of the
// grids, Ctrl+Tab through the pages, focus that shows, Alt that never types,
// and the shortcuts of START/STOP and Connect beside the menus' mnemonics.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <map>

#include "front_panel_fixture.h"
#include "support/mnemonic.h"

using namespace psu;
using frontptest::FrontpTest;
using psutest::mnemonic;

namespace {

// Real key events go to a shown, active window, and the tests read the result back as focus,
// current cell, bar value, edit text or recorded commands. The fixture has to make the window
// active first, because focus and shortcuts both depend on that. Many keys go to whatever
// QApplication::focusWidget() returns at that moment, so each key starts where the one before it
// left the focus. The last test presses no keys: it collects the letters and shortcuts in the
// window and looks for clashes.
class KeyboardTest : public FrontpTest {
protected:
    void SetUp() override {
        FrontpTest::SetUp();
        w->activateWindow();
        // Activation is only requested above and arrives later through the event loop. A fatal
        // failure here makes GoogleTest skip the test body, so no test runs with keys going
        // nowhere.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }

    // An open cell editor is a descendant of its grid, so focus in the editor counts as focus in
    // the grid. No focus at all counts as outside.
    bool focusIn(QWidget* widget) const {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == widget || widget->isAncestorOf(focus));
    }
};

// Mnemonics of the buttons and group boxes under root that the user can see with it.
std::vector<std::pair<QChar, QString>> widgetMnemonics(QWidget* root, QWidget* within) {
    // A vector rather than a map, so that two widgets with the same letter both reach the caller,
    // which does the comparing.
    std::vector<std::pair<QChar, QString>> out;
    const auto add = [&](const QString& text) {
        if (const QChar m = mnemonic(text); !m.isNull()) out.emplace_back(m, text);
    };
    // findChildren() also returns widgets on pages that are not shown. isVisibleTo() drops them,
    // because it asks whether a widget would be visible if the given ancestor were.
    for (auto* b : root->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(within)) add(b->text());
    for (auto* g : root->findChildren<QGroupBox*>())
        if (g->isVisibleTo(within)) add(g->title());
    return out;
}

}  // namespace

TEST_F(KeyboardTest, TabAndShiftTabLeaveTheGridsWhereTheArrowsMoveBetweenCells) {
    for (const char* name : {"programsgrid", "vacurvesg"}) {
        SCOPED_TRACE(name);
        auto* grid = frontptest::control<QTableWidget>(w, QString::fromLatin1(name));
        // The grid's parent is its tab page. A widget on a hidden page cannot take the focus, so
        // the page is turned first.
        frontptest::pageTabs(w)->setCurrentWidget(grid->parentWidget());
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            grid->setFocus(Qt::OtherFocusReason);
            // Cell (1, 1) has neighbours before and after it. A Tab or Shift+Tab that merely moved
            // between cells would therefore stay in the grid and be noticed.
            grid->setCurrentCell(1, 1);
            ASSERT_TRUE(focusIn(grid));
            // The arrows stay in the grid.
            QTest::keyClick(grid, Qt::Key_Right);
            EXPECT_EQ(grid->currentColumn(), 2);
            EXPECT_TRUE(focusIn(grid));
            // Qt reports Shift+Tab as Key_Backtab with the Shift modifier still set, so both are
            // sent.
            QTest::keyClick(QApplication::focusWidget(), key,
                            key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            EXPECT_FALSE(focusIn(grid)) << "still in the grid after " << (key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
        }
    }
    // While a cell is edited, Tab takes the edit and goes on to the next cell.
    auto* curve = frontptest::curveGrid(w);
    frontptest::pageTabs(w)->setCurrentWidget(curve->parentWidget());
    curve->setFocus(Qt::OtherFocusReason);
    curve->setCurrentCell(0, 2);
    // Opening the editor moves the focus into it, which is how the next line gets hold of it.
    curve->edit(curve->currentIndex());
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("7"));
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(curve->currentRow(), 0);
    EXPECT_EQ(curve->currentColumn(), 3);
    EXPECT_TRUE(focusIn(curve));
    // Leaving the cell also formats the entry: the typed 7 is stored with two decimals, padded to
    // six characters.
    EXPECT_EQ(curve->item(0, 2)->text(), QStringLiteral("  7.00"));
}

TEST_F(KeyboardTest, CtrlTabAndCtrlShiftTabTurnThePagesFromAnywhere) {
    auto* volted = frontptest::control<QLineEdit>(w, QStringLiteral("volted"));
    frontptest::pageTabs(w)->setCurrentIndex(0);
    volted->setFocus(Qt::OtherFocusReason);
    const int pages = frontptest::pageTabs(w)->count();
    ASSERT_EQ(pages, 4);
    // With four pages the expected indexes are 1, 2, 3 and then 4 % 4 = 0, so the last step checks
    // the wrap to the first page. The Ctrl+Shift+Tab after the loop wraps back from 0 to 3.
    for (int i = 1; i <= pages; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(frontptest::pageTabs(w)->currentIndex(), i % pages);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(frontptest::pageTabs(w)->currentIndex(), pages - 1);
    // From inside a grid, too.
    frontptest::pageTabs(w)->setCurrentIndex(1);
    frontptest::curveGrid(w)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(frontptest::pageTabs(w)->currentIndex(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(frontptest::pageTabs(w)->currentIndex(), 1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(KeyboardTest, AFocusedSetpointBarShowsItsFocus) {
    auto* volted = frontptest::control<QLineEdit>(w, QStringLiteral("volted"));
    auto* bar = frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"));
    // Reached by Tab from its edit.
    volted->setFocus(Qt::TabFocusReason);
    QTest::keyClick(volted, Qt::Key_Tab);
    ASSERT_TRUE(bar->hasFocus());
    const QImage focused = bar->grab().toImage();
    // Moving the focus to another edit gives a second picture of the same bar, whose only intended
    // difference is the focus.
    frontptest::control<QLineEdit>(w, QStringLiteral("amped"))->setFocus(Qt::TabFocusReason);
    ASSERT_FALSE(bar->hasFocus());
    const QImage unfocused = bar->grab().toImage();
    ASSERT_EQ(focused.size(), unfocused.size());
    // The frame runs round the bar in the highlight colour.
    const QRgb highlight = bar->palette().color(QPalette::Highlight).rgb();
    // Counts highlight pixels in the second row from the top and the second from the bottom. A bar
    // 100 pixels wide can score 200, and one full row gives only 100, which is not more than the
    // width. Both edges must therefore carry the frame, while gaps at the corners are tolerated.
    const auto framed = [&](const QImage& image) {
        int hits = 0;
        for (int x = 0; x < image.width(); ++x)
            hits += (image.pixel(x, 1) == highlight) + (image.pixel(x, image.height() - 2) == highlight);
        return hits > image.width();
    };
    EXPECT_TRUE(framed(focused));
    EXPECT_FALSE(framed(unfocused));
    // The keys move it the way they point; each move is a set-point sent.
    bar->setValue(60);
    bar->setFocus(Qt::TabFocusReason);
    const int page = bar->pageStep();
    // The moves form a chain from 60, each expected value building on the one before, so the order
    // matters. Page Up must also stay within the maximum, or Page Down would not return to 60.
    const struct {
        Qt::Key key;
        int after;
    } moves[] = {{Qt::Key_Right, 61},
                 {Qt::Key_Up, 62},
                 {Qt::Key_Left, 61},
                 {Qt::Key_Down, 60},
                 {Qt::Key_PageUp, 60 + page},
                 {Qt::Key_PageDown, 60},
                 {Qt::Key_End, bar->maximum()},
                 {Qt::Key_Home, 0}};
    // Drops whatever was recorded so far, including anything caused by setting the bar to 60, so
    // the count below covers the key presses alone.
    comm.codes.clear();
    for (const auto& m : moves) {
        QTest::keyClick(bar, m.key);
        EXPECT_EQ(bar->value(), m.after) << QKeySequence(m.key).toString().toStdString();
    }
    // Each of the eight keys changes the value, hence eight commands. The last one, Home, leaves
    // the voltage set-point at 0.
    EXPECT_EQ(comm.count(tap::queueSetpoints), static_cast<int>(std::size(moves)));
    EXPECT_DOUBLE_EQ(ctx.dev->voltageSetpoint, 0.0);
}

TEST_F(KeyboardTest, AltWithALetterNeverTypesIntoAnEdit) {
    limitsKnown(60.0, 24.0);
    for (const char* name : {"volted", "amped"}) {
        SCOPED_TRACE(name);
        auto* edit = frontptest::control<QLineEdit>(w, QString::fromLatin1(name));
        edit->setFocus(Qt::MouseFocusReason);
        // Clears the selection and puts the cursor at the end, so a character that got through
        // would show up as an addition to the text.
        edit->end(false);
        const QString before = edit->text();
        // The digit 5 is among the keys because a number edit could accept it where it might
        // reject a letter for other reasons.
        for (const Qt::Key key : {Qt::Key_B, Qt::Key_Q, Qt::Key_5, Qt::Key_E})
            QTest::keyClick(edit, key, Qt::AltModifier);
        EXPECT_EQ(edit->text(), before);
    }
    // The cell editors of both grids.
    for (const auto& [name, col] : {std::pair{"programsgrid", 1}, std::pair{"vacurvesg", 2}}) {
        SCOPED_TRACE(name);
        auto* grid = frontptest::control<QTableWidget>(w, QString::fromLatin1(name));
        frontptest::pageTabs(w)->setCurrentWidget(grid->parentWidget());
        grid->setFocus(Qt::OtherFocusReason);
        grid->setCurrentCell(0, col);
        grid->edit(grid->currentIndex());
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        editor->end(false);
        const QString before = editor->text();
        QTest::keyClick(editor, Qt::Key_Q, Qt::AltModifier);
        QTest::keyClick(editor, Qt::Key_E, Qt::AltModifier);
        EXPECT_EQ(editor->text(), before);
        // Escape closes the editor without storing its text, so the next grid starts with no edit
        // open.
        QTest::keyClick(editor, Qt::Key_Escape);
    }
    // A mnemonic still does its work from inside an edit.
    auto* enable = frontptest::control<QCheckBox>(w, QStringLiteral("enablemanual"));
    // A mnemonic works only while its widget is visible, so the check box's page has to be in
    // front.
    frontptest::pageTabs(w)->setCurrentWidget(enable->parentWidget());
    auto* volted = frontptest::control<QLineEdit>(w, QStringLiteral("volted"));
    volted->setFocus(Qt::MouseFocusReason);
    const QString before = volted->text();
    QTest::keyClick(volted, Qt::Key_B, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return enable->isChecked(); }, 5000));  // an animated click
    EXPECT_EQ(volted->text(), before);
    // Ctrl keys stay the edit's: select all, then type over it.
    volted->setFocus(Qt::MouseFocusReason);
    // If the edit did not get Ctrl+A, the 3 would be inserted into the old text instead of
    // replacing it.
    QTest::keyClick(volted, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(volted, QStringLiteral("3"));
    EXPECT_EQ(volted->text(), QStringLiteral("3"));
}

TEST_F(KeyboardTest, StartStopAndConnectHaveShortcutsShownInTheMenu) {
    // The keys belong to the menu actions themselves, so they follow the actions' enabled state:
    // Qt does not trigger a disabled action by its shortcut.
    EXPECT_EQ(frontptest::action(w, "statstopmenu")->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(frontptest::action(w, "connectmi")->shortcut(), QKeySequence(Qt::Key_F6));
    auto* volted = frontptest::control<QLineEdit>(w, QStringLiteral("volted"));
    volted->setFocus(Qt::MouseFocusReason);

    // Not connected: F5 does what the disabled menu would, nothing; F6 connects.
    const auto supply = quietSupply();
    QTest::keyClick(volted, Qt::Key_F5);
    EXPECT_FALSE(ctx.link->snapshot().sequenceRunning);
    QTest::keyClick(volted, Qt::Key_F6);
    deliverPosted();
    EXPECT_EQ(comm.count(tap::connect), 1);

    connection(true);
    // The sequence started here stays running through the disconnect below, which lets the last F5
    // show that it no longer toggles anything.
    QTest::keyClick(volted, Qt::Key_F5);
    EXPECT_TRUE(ctx.link->snapshot().sequenceRunning);
    QTest::keyClick(volted, Qt::Key_F6);
    deliverPosted();
    EXPECT_EQ(comm.count(tap::disconnect), 1);
    connection(false);
    QTest::keyClick(volted, Qt::Key_F5);
    EXPECT_TRUE(ctx.link->snapshot().sequenceRunning);  // the menu is off: nothing stops it here either
}

TEST_F(KeyboardTest, NoTwoMnemonicsOrShortcutsCollide) {
    // The menu bar's letters are live everywhere in the window.
    std::vector<std::pair<QChar, QString>> barLetters;
    for (QAction* top : w->menuBar()->actions())
        if (const QChar m = mnemonic(top->text()); !m.isNull()) barLetters.emplace_back(m, top->text());
    ASSERT_EQ(barLetters.size(), 3u);  // File, Settings, Control

    // emplace() keeps the first text stored for a letter and reports fresh as false for a later
    // one, so the message can name both. With "&File" and "&Find", the second fails and the first
    // is read from the map.
    const auto expectUnique = [](const std::vector<std::pair<QChar, QString>>& letters, const QString& where) {
        std::map<QChar, QString> seen;
        for (const auto& [m, text] : letters) {
            const auto [it, fresh] = seen.emplace(m, text);
            EXPECT_TRUE(fresh) << where.toStdString() << ": '" << text.toStdString() << "' and '"
                               << it->second.toStdString() << "' share Alt+" << QString(m).toStdString();
        }
    };
    // Inside each menu.
    for (QAction* top : w->menuBar()->actions()) {
        // Each menu is checked on its own, since its letters count only while it is open. They may
        // repeat a letter of the menu bar or of another menu.
        if (!top->menu()) continue;
        std::vector<std::pair<QChar, QString>> items;
        for (QAction* a : top->menu()->actions())
            if (const QChar m = mnemonic(a->text()); !m.isNull()) items.emplace_back(m, a->text());
        expectUnique(items, top->text());
    }
    // The window with each page shown: the menu bar, what lies outside the pages, the page.
    for (int page = 0; page < frontptest::pageTabs(w)->count(); ++page) {
        frontptest::pageTabs(w)->setCurrentIndex(page);
        // Starts afresh from the menu bar's letters for each page. Two pages are never shown
        // together, so they may share a letter with each other, but not with the bar or the
        // widgets around the pages.
        std::vector<std::pair<QChar, QString>> letters = barLetters;
        for (const auto& l : widgetMnemonics(w->centralWidget(), w.get())) letters.push_back(l);
        expectUnique(letters, frontptest::pageTabs(w)->tabText(page));
    }
    // Every shortcut of the window once, none of them an Alt+letter.
    // (The file dialogs are windows of their own, with their own keys.)
    const auto inThisWindow = [&](QObject* o) {
        // Walks up the parents, beginning with the object itself. A dialog anywhere on the way
        // rules it out, even though findChildren() on the window finds it.
        for (; o; o = o->parent())
            if (qobject_cast<QDialog*>(o)) return false;
        return true;
    };
    // Actions and separate QShortcut objects are counted in one map, because Qt treats a key
    // claimed by both as ambiguous and triggers neither.
    std::map<QString, int> shortcuts;
    for (QAction* a : w->findChildren<QAction*>())
        if (inThisWindow(a))
            for (const QKeySequence& k : a->shortcuts()) ++shortcuts[k.toString()];
    for (QShortcut* s : w->findChildren<QShortcut*>())
        if (inThisWindow(s))
            for (const QKeySequence& k : s->keys()) ++shortcuts[k.toString()];
    // Reading a missing key through operator[] yields 0, so a lost shortcut fails here. The loop
    // below sees only keys that are in the map.
    EXPECT_EQ(shortcuts[QStringLiteral("F5")], 1);
    EXPECT_EQ(shortcuts[QStringLiteral("F6")], 1);
    for (const auto& [key, count] : shortcuts) {
        EXPECT_EQ(count, 1) << key.toStdString();
        // A shortcut such as Alt+F would compete with the mnemonics, which the checks above
        // compare only among themselves.
        EXPECT_FALSE(key.startsWith(QStringLiteral("Alt+"))) << key.toStdString();
    }
}
