// Editing the channel grid and the U/I curve grid through the real grids, with
// the keyboard and the mouse, and the curve's Insert, Append and Delete.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include "front_panel_fixture.h"
#include "gui/front_panel/grid_delegate.h"
#include "util/duration.h"

using namespace psu;
using frontptest::FrontpTest;

namespace {

// Cell (col, row) of the grid as the user sees it, for the view.
QModelIndex viewIndex(QTableWidget* grid, int col, int row) { return grid->model()->index(row - 1, col - 1); }

// Puts the cursor on the cell and types: the first key goes to the grid, which
// opens the cell's editor with it; the rest go to that editor. Returns the editor
// (null when the cell opened none), still open.
QPointer<QWidget> typeIntoCell(QTableWidget* grid, int col, int row, const QString& text) {
    auto* delegate = qobject_cast<GridCellDelegate*>(grid->itemDelegate());
    QPointer<QWidget> editor;
    const auto conn = QObject::connect(delegate, &GridCellDelegate::editorCreated, [&editor](QWidget* e, int, int) {
        if (!editor) editor = e;
    });
    grid->setCurrentCell(row - 1, col - 1);
    QTest::keyClicks(grid, text.left(1));
    if (editor) QTest::keyClicks(editor, text.mid(1));
    QObject::disconnect(conn);
    return editor;
}

QString editorText(QWidget* editor) {
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) return edit->text();
    return {};
}

// Tab leaves the cell, as the user does.
void leaveCell(QWidget* editor) {
    ASSERT_TRUE(editor);
    QTest::keyClick(editor, Qt::Key_Tab);
}

QString headerText(QTableWidget* grid, int row) {
    return grid->model()->headerData(row - 1, Qt::Vertical, Qt::DisplayRole).toString();
}

}  // namespace

TEST_F(FrontpTest, ChannelCellsAreParsedStoredAndNormalised) {
    struct Case {
        const char* name;
        int col;
        int row;
        const char* typed;
        const char* shown;
    } cases[] = {
        {"Total not a duration", 6, 4, "soon", "0s"},
        {"OFF in seconds", 3, 2, "90", "1m 30s"},
        {"ON with seconds after the hours", 2, 1, "1h30", "1h 0m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> editor = typeIntoCell(frontptest::channelGrid(w), c.col, c.row, QString::fromLatin1(c.typed));
        EXPECT_EQ(editorText(editor), QString::fromLatin1(c.typed));
        leaveCell(editor);
        EXPECT_EQ(gridCellText(frontptest::channelGrid(w), c.col, c.row), QString::fromLatin1(c.shown));
    }
    const auto& ch = ctx.session->records().channelTimings;
    EXPECT_EQ(ch[0].onTime, 3630);
    EXPECT_EQ(ch[1].offTime, 90);
    EXPECT_EQ(ch[3].total, invalidDuration);
    // Tab moved on to the next column: its exact value, in the long form.
    EXPECT_EQ(frontptest::channelGrid(w)->currentColumn() + 1, 3);
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("totaltimel"))->text(),
              QString::fromStdString(formatDurationLong(180)));
}

TEST_F(FrontpTest, ChannelPickListsStoreTheChoice) {
    // Channel 2 reads "Light" and "off" at design.
    frontptest::channelGrid(w)->setCurrentCell(1, 3);
    QTest::keyClick(frontptest::channelGrid(w), Qt::Key_F2);
    auto* blink =
        qobject_cast<QComboBox*>(frontptest::channelGrid(w)->indexWidget(viewIndex(frontptest::channelGrid(w), 4, 2)));
    ASSERT_TRUE(blink);
    EXPECT_EQ(blink->currentText(), QStringLiteral("Light"));
    QTest::keyClick(blink, Qt::Key_Down);
    leaveCell(blink);
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 4, 2), QStringLiteral("Blink"));
    EXPECT_EQ(ctx.session->records().channelTimings[1].blink, 1);

    // Tab opened the Active pick list of the same row.
    auto* active =
        qobject_cast<QComboBox*>(frontptest::channelGrid(w)->indexWidget(viewIndex(frontptest::channelGrid(w), 5, 2)));
    ASSERT_TRUE(active);
    EXPECT_EQ(active->currentText(), QStringLiteral("off"));
    QTest::keyClick(active, Qt::Key_Up);
    leaveCell(active);
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 5, 2), QStringLiteral("ON"));
    EXPECT_TRUE(ctx.session->records().channelTimings[1].active);
    // The detail label shows the blink value as a number.
    frontptest::channelGrid(w)->setCurrentCell(1, 3);
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("totaltimel"))->text(), QStringLiteral("1"));
}

TEST_F(FrontpTest, CurveNumberCellsFilterKeysAndNormalise) {
    QPointer<QWidget> volt = typeIntoCell(frontptest::curveGrid(w), 3, 1, QStringLiteral("1,5"));
    EXPECT_EQ(editorText(volt), QStringLiteral("1.5"));
    leaveCell(volt);
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 3, 1), QStringLiteral("  1.50"));
    EXPECT_EQ(ctx.session->records().curveSteps[0].voltage, 1.5);

    // Letters other than E and e do not get in; the exponent does.
    QPointer<QWidget> curr = typeIntoCell(frontptest::curveGrid(w), 4, 2, QStringLiteral("2xA5E-1k"));
    ASSERT_TRUE(curr);
    for (QTest::KeyAction action : {QTest::Press, QTest::Release})
        QTest::sendKeyEvent(action, curr, Qt::Key_Eacute, QStringLiteral("\u00e9"), Qt::NoModifier);
    EXPECT_EQ(editorText(curr), QStringLiteral("25E-1"));
    leaveCell(curr);
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 4, 2), QStringLiteral("  2.50"));
    EXPECT_EQ(ctx.session->records().curveSteps[1].current, 2.5);

    // The Duration column takes any text; what is not a duration reads "0s".
    QPointer<QWidget> dur = typeIntoCell(frontptest::curveGrid(w), 2, 3, QStringLiteral("x,y"));
    EXPECT_EQ(editorText(dur), QStringLiteral("x,y"));
    leaveCell(dur);
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 2, 3), QStringLiteral("0s"));
    EXPECT_EQ(ctx.session->records().curveSteps[2].duration, invalidDuration);

    // A number cell left empty is stored as 0.
    frontptest::curveGrid(w)->setCurrentCell(3, 2);
    QTest::keyClick(frontptest::curveGrid(w), Qt::Key_F2);
    QPointer<QWidget> empty = frontptest::curveGrid(w)->indexWidget(viewIndex(frontptest::curveGrid(w), 3, 4));
    ASSERT_TRUE(empty);
    QTest::keyClick(empty, Qt::Key_Backspace);
    QTest::keyClicks(empty, QStringLiteral("q"));
    EXPECT_EQ(editorText(empty), QString());
    leaveCell(empty);
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 3, 4), QStringLiteral("  0.00"));
    EXPECT_EQ(ctx.session->records().curveSteps[3].voltage, 0.0);
}

TEST_F(FrontpTest, RunnerColumnsMoveTheCursorOn) {
    struct Case {
        const char* name;
        QTableWidget* grid;
        int row;
        int movedTo;
    } cases[] = {
        {"Status to ON", frontptest::channelGrid(w), 3, 2},
        {"Runtime to Duration", frontptest::curveGrid(w), 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frontptest::pageTabs(w)->setCurrentWidget(c.grid->parentWidget());
        const QModelIndex runnerCell = viewIndex(c.grid, 1, c.row);
        // A double click: the press moves the cursor on, and no editor opens anywhere.
        QTest::mouseDClick(c.grid->viewport(), Qt::LeftButton, {}, c.grid->visualRect(runnerCell).center());
        EXPECT_EQ(c.grid->currentRow() + 1, c.row);
        EXPECT_EQ(c.grid->currentColumn() + 1, c.movedTo);
        EXPECT_FALSE(c.grid->indexWidget(runnerCell));
        EXPECT_FALSE(c.grid->indexWidget(viewIndex(c.grid, c.movedTo, c.row)));
        // The selection follows the cursor once the click is done.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return c.grid->selectionModel()->isSelected(c.grid->currentIndex()); }, 5000));
        // Typing now edits the cell the cursor went to.
        QTest::keyClick(c.grid, Qt::Key_7);
        EXPECT_FALSE(c.grid->indexWidget(runnerCell));
        QWidget* editor = c.grid->indexWidget(viewIndex(c.grid, c.movedTo, c.row));
        ASSERT_TRUE(editor);
        QTest::keyClick(editor, Qt::Key_Escape);
    }
    // The Status cell's label is the row's time left in its phase, in the long form.
    ctx.session->records().channelTimings[2].phaseLeft = 3725;
    frontptest::channelGrid(w)->setCurrentCell(0, 2);
    frontptest::channelGrid(w)->setCurrentCell(2, 0);
    EXPECT_EQ(frontptest::channelGrid(w)->currentColumn() + 1, 2);
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("totaltimel"))->text(),
              QString::fromStdString(formatDurationLong(3725)));
    // The curve's label shows the Duration of the row the cursor went to.
    frontptest::curveGrid(w)->setCurrentCell(3, 0);
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("vacurla"))->text(),
              QString::fromStdString(formatDurationShort(3600)));
}

TEST_F(FrontpTest, EditsAreRefusedWhileTheSequenceRuns) {
    ctx.link->setSequenceRunning(true);
    const int onBefore = ctx.session->records().channelTimings[0].onTime;
    const QString cellBefore = gridCellText(frontptest::channelGrid(w), 2, 1);
    leaveCell(typeIntoCell(frontptest::channelGrid(w), 2, 1, QStringLiteral("9m")));
    EXPECT_EQ(ctx.session->records().channelTimings[0].onTime, onBefore);
    EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 2, 1), cellBefore);

    const double voltBefore = ctx.session->records().curveSteps[0].voltage;
    leaveCell(typeIntoCell(frontptest::curveGrid(w), 3, 1, QStringLiteral("12")));
    EXPECT_EQ(ctx.session->records().curveSteps[0].voltage, voltBefore);
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 3, 1), QStringLiteral("5"));

    // Stopped again, the same edit goes in.
    ctx.link->setSequenceRunning(false);
    leaveCell(typeIntoCell(frontptest::channelGrid(w), 2, 1, QStringLiteral("9m")));
    EXPECT_EQ(ctx.session->records().channelTimings[0].onTime, 540);
}

TEST_F(FrontpTest, InsertKeepsRecordsAndRowsTogether) {
    frontptest::pageTabs(w)->setCurrentWidget(frontptest::control<QWidget>(w, QStringLiteral("Tabcurve")));
    frontptest::curveGrid(w)->setCurrentCell(1, 1);
    QTest::mouseClick(frontptest::control<QPushButton>(w, QStringLiteral("insertva")), Qt::LeftButton);
    ASSERT_EQ(frontptest::curveStepCount(w), 7);
    // The new row has no number; the rows below keep their old ones.
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 0, 2), QString());
    EXPECT_EQ(headerText(frontptest::curveGrid(w), 2), QString());
    EXPECT_EQ(headerText(frontptest::curveGrid(w), 3), QStringLiteral("2"));
    EXPECT_EQ(headerText(frontptest::curveGrid(w), 7), QStringLiteral("6"));
    EXPECT_EQ(frontptest::curveGrid(w)->currentRow() + 1, 2);

    // The runner renders the records by row: each row still shows its own step.
    evaluate();
    const char* durations[] = {"5m 0s", "0s", "6m 0s", "3m 0s", "1h 0m", "2h 0m", "3h 0m"};
    const char* volts[] = {"  5.00", "  0.00", "  4.00", "  6.00", "  5.50", "  0.00", "  0.00"};
    for (int s = 1; s <= 7; ++s) {
        EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 2, s), QString::fromLatin1(durations[s - 1])) << s;
        EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 3, s), QString::fromLatin1(volts[s - 1])) << s;
    }
    // The new step is never current (0s); step 1 is, at run second 0.
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 1, 1), QStringLiteral("5m 0s"));
    EXPECT_EQ(gridCellText(frontptest::curveGrid(w), 1, 2), QStringLiteral("Waiting"));

    // An edit in the new row lands in its own record.
    leaveCell(typeIntoCell(frontptest::curveGrid(w), 2, 2, QStringLiteral("45")));
    EXPECT_EQ(ctx.session->records().curveSteps[1].duration, 45);
    EXPECT_EQ(ctx.session->records().curveSteps[2].duration, 360);

    // Append numbers every row again.
    QTest::mouseClick(frontptest::control<QPushButton>(w, QStringLiteral("appendva")), Qt::LeftButton);
    ASSERT_EQ(frontptest::curveStepCount(w), 8);
    for (int s = 1; s <= 8; ++s) EXPECT_EQ(headerText(frontptest::curveGrid(w), s), QStringLiteral(" %1").arg(s)) << s;
}

TEST_F(FrontpTest, AppendAndInsertStopAtTheLimits) {
    frontptest::pageTabs(w)->setCurrentWidget(frontptest::control<QWidget>(w, QStringLiteral("Tabcurve")));
    while (frontptest::curveStepCount(w) < 49)
        QTest::mouseClick(frontptest::control<QPushButton>(w, QStringLiteral("appendva")), Qt::LeftButton);
    EXPECT_EQ(headerText(frontptest::curveGrid(w), 49), QStringLiteral(" 49"));
    QTest::mouseClick(frontptest::control<QPushButton>(w, QStringLiteral("appendva")), Qt::LeftButton);
    EXPECT_EQ(frontptest::curveStepCount(w), 49);

    // Insert may fill the last record; Append then adds nothing but renumbers.
    frontptest::curveGrid(w)->setCurrentCell(9, 2);
    QTest::mouseClick(frontptest::control<QPushButton>(w, QStringLiteral("insertva")), Qt::LeftButton);
    ASSERT_EQ(frontptest::curveStepCount(w), 50);
    EXPECT_EQ(headerText(frontptest::curveGrid(w), 10), QString());
    QTest::mouseClick(frontptest::control<QPushButton>(w, QStringLiteral("appendva")), Qt::LeftButton);
    EXPECT_EQ(frontptest::curveStepCount(w), 50);
    EXPECT_EQ(headerText(frontptest::curveGrid(w), 10), QStringLiteral(" 10"));
    EXPECT_EQ(headerText(frontptest::curveGrid(w), 50), QStringLiteral(" 50"));
    // No record is left to take a 51st step.
    QTest::mouseClick(frontptest::control<QPushButton>(w, QStringLiteral("insertva")), Qt::LeftButton);
    EXPECT_EQ(frontptest::curveStepCount(w), 50);

    // The appended rows are empty: storing the grid stops at the first of them
    // with the general error report, after storing the rows before it.
    setGridCellText(frontptest::curveGrid(w), 3, 1, QStringLiteral("8"));
    guarded(w.get(), [&] { frontptest::control<psu::CurvePage>(w, QStringLiteral("Tabcurve"))->storeTable(); });
    EXPECT_EQ(errors, (std::vector<QString>{QStringLiteral("\"\" is an invalid float")}));
    EXPECT_EQ(ctx.session->records().curveSteps[0].voltage, 8.0);
}

TEST_F(FrontpTest, DeletingEveryStepLeavesTheSetpointsAlone) {
    frontptest::pageTabs(w)->setCurrentWidget(frontptest::control<QWidget>(w, QStringLiteral("Tabcurve")));
    frontptest::curveGrid(w)->setCurrentCell(2, 1);
    QTest::mouseClick(frontptest::control<QPushButton>(w, QStringLiteral("deleteva")), Qt::LeftButton);
    ASSERT_EQ(frontptest::curveStepCount(w), 5);
    EXPECT_EQ(headerText(frontptest::curveGrid(w), 3), QStringLiteral(" 3"));
    EXPECT_EQ(ctx.session->records().curveSteps[2].duration, 3600);  // the old step 4 moved up
    while (frontptest::curveStepCount(w) > 0) {
        frontptest::curveGrid(w)->setCurrentCell(0, 1);
        QTest::mouseClick(frontptest::control<QPushButton>(w, QStringLiteral("deleteva")), Qt::LeftButton);
    }
    QTest::mouseClick(frontptest::control<QPushButton>(w, QStringLiteral("deleteva")),
                      Qt::LeftButton);  // nothing left to delete
    EXPECT_EQ(frontptest::curveStepCount(w), 0);

    // With no steps the runner sets no set-point; only the output toggle sends.
    ctx.link->setSequenceRunning(true);
    comm.codes.clear();
    const QString label = frontptest::control<QLabel>(w, QStringLiteral("vacurla"))->text();
    w->showPass(false, 20);
    EXPECT_EQ(ctx.dev->voltageSetpoint, 6.0);
    EXPECT_EQ(frontptest::control<QScrollBar>(w, QStringLiteral("voltsb"))->value(), 60);
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("vacurla"))->text(), label);
    EXPECT_EQ(comm.codes, (std::vector<int>{tap::queueSetpoints}));
}
