// The "U / I curve" page. The rules of the curve grid live in the core
// (curve_table); here they are applied to the grid.

#include "gui/front_panel/curve_page.h"

#include <QAbstractItemModel>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

#include "gui/widgets/qt_text.h"
#include "sequence/curve_table.h"
#include "gui/widgets/error_report.h"
#include "gui/front_panel/grid_delegate.h"
#include "gui/widgets/panel_widgets.h"
#include "gui/front_panel/sequence_grid.h"
#include "session/supply_session.h"

namespace psu {

namespace {
// Takes column before row, the reverse of Qt's order, and counts both as the user sees them: step
// 1 is Qt's row 0.
std::string cell(const QTableWidget* grid, int col, int row) { return gridCellText(grid, col, row).toStdString(); }
}  // namespace

CurvePage::CurvePage(SupplySession& session, std::function<bool()> sequenceRunning, QWidget* parent)
    : QWidget(parent), session_(session), records_(session.records()), sequenceRunning_(std::move(sequenceRunning)) {
    setObjectName(QStringLiteral("Tabcurve"));

    curveTable_ = makeSequenceGrid(this, "vacurvesg", defaultCurveStepCount, 4);
    curveTable_->setGeometry(16, 16, 349, 202);
    // The session runs the curve with as many steps as the grid has rows, however they change.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(curveTable_->model(), signal, this, [this] { announceStepCount(); });
    curveTable_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    curveTable_->setHorizontalHeaderLabels({QStringLiteral("Runtime"), QStringLiteral("Duration"),
                                            QStringLiteral("voltage V"), QStringLiteral("current A")});
    // Together 294 of the grid's 349 pixels; the rest is for the step numbers, the frame and the
    // scroll bar, which is always shown so that the space stays the same.
    const int widths[] = {94, 70, 64, 66};
    for (int c = 0; c < 4; ++c) curveTable_->setColumnWidth(c, widths[c]);
    // Runtime is the runner's.
    const ColumnEditor text{ColumnEditor::Text, {}};
    curveTable_->setItemDelegate(new GridCellDelegate({Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight},
                                                      {ColumnEditor{}, text, text, text}, curveTable_));
    curveTable_->setMouseTracking(true);  // hot-tracked header
    setCornerCaption(curveTable_, QStringLiteral("Step"));
    const auto rows = defaultCurveRows();
    for (int s = 1; s <= defaultCurveStepCount; ++s) {
        // defaultCurveRows() has to supply at least defaultCurveStepCount entries.
        const CurveRowTexts& row = rows[s - 1];
        setGridCellText(curveTable_, curvecol::step, s, QString::number(s));
        setGridCellText(curveTable_, curvecol::runtime, s, QString());
        setGridCellText(curveTable_, curvecol::duration, s, qs(row.duration));
        setGridCellText(curveTable_, curvecol::voltage, s, qs(row.voltage));
        setGridCellText(curveTable_, curvecol::current, s, qs(row.current));
    }

    insertStepButton_ = named(new QPushButton(QStringLiteral("Insert"), this), "insertva");
    insertStepButton_->setGeometry(376, 16, 80, 25);
    appendStepButton_ = named(new QPushButton(QStringLiteral("Append"), this), "appendva");
    appendStepButton_->setGeometry(376, 48, 80, 25);
    deleteStepButton_ = named(new QPushButton(QStringLiteral("Delete"), this), "deleteva");
    deleteStepButton_->setGeometry(376, 80, 80, 25);
    // "%6.2fV %6.2fA" on one line: from the grid's edge to the page's, in a
    // smaller font where the figures need it.
    currentStepLabel_ = named(new ClickLabel(QStringLiteral("VA curve"), this), "vacurla");
    currentStepLabel_->setWordWrap(false);
    currentStepLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    currentStepLabel_->setGeometry(368, 120, 94, 20);

    // Connected last, so filling the grid above does not set off the edit and selection handlers.
    connectHandlers();
}

void CurvePage::connectHandlers() {
    // Every handler runs inside guarded(): an error ends the handler with the
    // general error report and never reaches the event loop.
    auto on = [this](auto&& fn) { return [this, fn] { guarded(this, fn); }; };
    connect(curveTable_, &QTableWidget::currentCellChanged, this, [this](int row, int col, int, int) {
        // Qt reports -1 when no cell is current, which is ignored. Otherwise both numbers move up
        // by one: Qt's row 0, column 1 becomes row 1, column 2, the duration of step 1.
        if (row >= 0 && col >= 0) guarded(this, [&] { onCurveCellSelected(col + 1, row + 1); });
    });
    if (auto* cells = qobject_cast<GridCellDelegate*>(curveTable_->itemDelegate())) {
        connect(cells, &GridCellDelegate::cellEdited, this, [this](int row, int col, const QString& text) {
            guarded(this, [&] { onCurveCellEdited(col + 1, row + 1, text); });
        });
        connect(cells, &GridCellDelegate::editorCreated, this, [this](QWidget* editor, int, int) {
            auto* edit = qobject_cast<QLineEdit*>(editor);
            if (!edit) return;
            installCharFilter(edit, [this](char key) {
                // Stays 0 when the filter throws, so a key that caused an error is swallowed.
                char handOn = 0;
                guarded(this, [&] { handOn = onCurveTableKey(key); });
                return handOn;
            });
        });
    }
    connect(insertStepButton_, &QPushButton::clicked, this, on([this] { onInsertStep(); }));
    connect(appendStepButton_, &QPushButton::clicked, this, on([this] { onAppendStep(); }));
    connect(deleteStepButton_, &QPushButton::clicked, this, on([this] { onDeleteStep(); }));
}

int CurvePage::stepCount() const { return curveTable_->rowCount(); }

// The texts are collected first and the lock is taken only for the store, so the run is not held
// up while the grid is read.
void CurvePage::storeTable() {
    std::vector<CurveRowTexts> rows;
    for (int s = 1; s <= stepCount(); ++s) {
        rows.push_back({cell(curveTable_, curvecol::duration, s), cell(curveTable_, curvecol::voltage, s),
                        cell(curveTable_, curvecol::current, s)});
    }
    auto lock = session_.lock();
    psu::storeCurveTable(records_, rows);
}

void CurvePage::setStepCount(int steps) {
    curveTable_->setRowCount(steps);
    renumberCurveSteps();
    // The row signals come only when the number of rows changes; this call also tells the session
    // when it stays the same, say 10 rows set to 10.
    announceStepCount();
}

// Also reached from the Insert, Append and Delete handlers while they hold the session's lock, so
// setStepCount has to work with the lock already held by this thread.
void CurvePage::announceStepCount() { session_.setStepCount(stepCount()); }

// Matches by position, rows[0] to step 1, and does not resize the grid: after a change of length,
// setStepCount comes first. Only the grid is written, not the records.
void CurvePage::showSteps(const std::vector<CurveStepTexts>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const int s = static_cast<int>(i) + 1;
        const CurveStepTexts& row = rows[i];
        setGridCellText(curveTable_, curvecol::duration, s, qs(row.duration));
        setGridCellText(curveTable_, curvecol::voltage, s, qs(row.voltage));
        setGridCellText(curveTable_, curvecol::current, s, qs(row.current));
        setGridCellText(curveTable_, curvecol::runtime, s, qs(row.runtime));
    }
}

void CurvePage::showStepCaption(const QString& caption) { currentStepLabel_->setTextFitted(caption); }

// The filter depends on the column being edited, passed in the user's counting, hence the + 1.
char CurvePage::onCurveTableKey(char key) { return curveKeyFilter(curveTable_->currentColumn() + 1, key); }

void CurvePage::onCurveCellSelected(int col, int row) {
    // The grid's row also picks the record, so it has to lie within both the grid and the record
    // array. Without the upper limit a row beyond maxCurveSteps would read past the records.
    if (row < 1 || row > std::min(stepCount(), maxCurveSteps)) return;
    auto lock = session_.lock();
    const CellSelection sel = selectCurveCell(records_.curveSteps[static_cast<size_t>(row - 1)], col);
    // Column 0 holds the step numbers and is no target, so 0 can mean "stay". A move to another
    // cell can bring this handler in again while the lock is held.
    if (sel.moveToColumn != 0) moveCurrentCell(curveTable_, sel.moveToColumn, row);
    if (sel.label) currentStepLabel_->setTextFitted(qs(*sel.label));
}

void CurvePage::onCurveCellEdited(int col, int row, const QString& text) {
    if (row < 1 || row > std::min(stepCount(), maxCurveSteps)) return;
    auto lock = session_.lock();
    // Checked and normalised under the lock, so the run does not see a half-made change. The
    // running state is passed along because it decides whether the edit is accepted.
    const auto normalised = validateCurveCell(records_.curveSteps[static_cast<size_t>(row - 1)], col,
                                              text.toStdString(), sequenceRunning_());
    // Without a normalised text the cell keeps what it shows.
    if (normalised) setGridCellText(curveTable_, col, row, qs(*normalised));
}

// Leaves the step number alone; the callers see to it.
void CurvePage::clearCurveRow(int row) {
    for (int c = curvecol::runtime; c <= curvecol::current; ++c) setGridCellText(curveTable_, c, row, QString());
}

void CurvePage::renumberCurveSteps() {
    for (int s = 1; s <= stepCount(); ++s) setGridCellText(curveTable_, curvecol::step, s, qs(curveStepLabel(s)));
}

// Inserts above the selected row, or at the top when no cell is current. The rows below keep their
// old numbers and the new one stays blank: inserting at row 3 of 5 shows 1, 2, blank, 3, 4, 5
// until Append, Delete or setStepCount renumbers.
void CurvePage::onInsertStep() {
    const int count = stepCount();
    // Qt's current row 2 gives row 3 here, and insertRow(row - 1) below turns it back into 2.
    const int row = curveTable_->currentRow() >= 0 ? curveTable_->currentRow() + 1 : 1;
    // The records move with the rows; with all 50 records in use nothing is inserted.
    auto lock = session_.lock();
    // The records go first: an unchanged count means a refusal, and the grid must then stay as it
    // is, or rows and records would no longer match.
    if (insertCurveStep(records_, count, row) == count) return;
    curveTable_->insertRow(row - 1);
    // An explicit empty number: without one the view would number the row itself.
    setGridCellText(curveTable_, curvecol::step, row, QString());
    clearCurveRow(row);
    // Puts the user in the new row's duration cell. The selection handler runs within this call
    // and takes the session's lock again, so the lock has to allow that on the same thread.
    curveTable_->setCurrentCell(row - 1, curvecol::duration - 1);
    announceStepCount();
}

void CurvePage::onAppendStep() {
    const int count = stepCount();
    auto lock = session_.lock();
    // Equal counts mean that no record was free, so no row is added. The renumbering below still
    // runs and fills numbers that Insert left blank.
    if (appendCurveStep(records_, count) != count) {
        // Qt's index count lies just past the last row: with 4 steps, insertRow(4) makes the row
        // the user sees as 5.
        curveTable_->insertRow(count);
        clearCurveRow(count + 1);
    }
    renumberCurveSteps();
    announceStepCount();
}

void CurvePage::onDeleteStep() {
    const int count = stepCount();
    // Becomes 0 when no cell is current, which the test below turns away.
    const int row = curveTable_->currentRow() + 1;
    auto lock = session_.lock();
    // The order of the tests matters: deleteCurveStep changes the records, so it is reached only
    // with a valid row, and the grid's row goes only when a record really went.
    if (count > 0 && row >= 1 && deleteCurveStep(records_, count, row) != count) curveTable_->removeRow(row - 1);
    renumberCurveSteps();
    announceStepCount();
}

}  // namespace psu
