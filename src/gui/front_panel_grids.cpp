// Editing the two sequence grids: selection with its detail label, validation of
// an edited cell into the records, the key filter of the curve's number columns,
// and the curve's Insert, Append and Delete buttons. The rules live in the core
// (channel_table, curve_table); here they are applied to the grids.

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

#include "sequence/channel_table.h"
#include "sequence/curve_table.h"
#include "gui/error_report.h"
#include "gui/front_panel_window.h"
#include "gui/grid_delegate.h"

namespace psu {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Puts the cursor on (col, row) of the grid as the user sees it. A mouse press
// goes on to select the cell it hit after the select handler has returned, so the
// selection follows the cursor once that press is done.
void moveCurrentCell(QTableWidget* grid, int col, int row) {
    grid->setCurrentCell(row - 1, col - 1);
    QMetaObject::invokeMethod(
        grid,
        [grid] {
            const QModelIndex current = grid->currentIndex();
            if (current.isValid())
                grid->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
        },
        Qt::QueuedConnection);
}

}  // namespace

void FrontPanelWindow::connectSequenceHandlers() {
    auto on = [this](auto&& fn) { return [this, fn] { guarded(this, fn); }; };

    connect(startStopAction, &QAction::triggered, this, on([this] { onStartStop(); }));
    connect(restartAction, &QAction::triggered, this, on([this] { onRestart(); }));

    connect(channelTable, &QTableWidget::currentCellChanged, this, [this](int row, int col, int, int) {
        if (row >= 0 && col >= 0) guarded(this, [&] { onChannelCellSelected(col + 1, row + 1); });
    });
    connect(curveTable, &QTableWidget::currentCellChanged, this, [this](int row, int col, int, int) {
        if (row >= 0 && col >= 0) guarded(this, [&] { onCurveCellSelected(col + 1, row + 1); });
    });

    if (auto* cells = qobject_cast<GridCellDelegate*>(channelTable->itemDelegate())) {
        connect(cells, &GridCellDelegate::cellEdited, this, [this](int row, int col, const QString& text) {
            guarded(this, [&] { onChannelCellEdited(col + 1, row + 1, text); });
        });
    }
    if (auto* cells = qobject_cast<GridCellDelegate*>(curveTable->itemDelegate())) {
        connect(cells, &GridCellDelegate::cellEdited, this, [this](int row, int col, const QString& text) {
            guarded(this, [&] { onCurveCellEdited(col + 1, row + 1, text); });
        });
        connect(cells, &GridCellDelegate::editorCreated, this, [this](QWidget* editor, int, int) {
            auto* edit = qobject_cast<QLineEdit*>(editor);
            if (!edit) return;
            installCharFilter(edit, [this](char key) {
                char handOn = 0;
                guarded(this, [&] { handOn = onCurveTableKey(key); });
                return handOn;
            });
        });
    }

    connect(insertStepButton, &QPushButton::clicked, this, on([this] { onInsertStep(); }));
    connect(appendStepButton, &QPushButton::clicked, this, on([this] { onAppendStep(); }));
    connect(deleteStepButton, &QPushButton::clicked, this, on([this] { onDeleteStep(); }));
}

// ---- Channel grid ---------------------------------------------------------------

void FrontPanelWindow::onChannelCellSelected(int col, int row) {
    if (row < 1 || row > channelCount) return;
    const CellSelection sel = selectChannelCell(records_.channelTimings[static_cast<size_t>(row - 1)], col);
    // The move selects the ON cell in turn; the Status cell's own label comes last.
    if (sel.moveToColumn != 0) moveCurrentCell(channelTable, sel.moveToColumn, row);
    if (sel.label) totalTimeLabel->setText(qs(*sel.label));
}

void FrontPanelWindow::onChannelCellEdited(int col, int row, const QString& text) {
    if (row < 1 || row > channelCount) return;
    // Refused while the sequence runs: the cell keeps what the runner wrote.
    const auto normalised = validateChannelCell(records_.channelTimings[static_cast<size_t>(row - 1)], col,
                                                text.toStdString(), sequenceRunning());
    if (normalised) setGridCellText(channelTable, col, row, qs(*normalised));
}

// ---- Curve grid -----------------------------------------------------------------

char FrontPanelWindow::onCurveTableKey(char key) { return curveKeyFilter(curveTable->currentColumn() + 1, key); }

void FrontPanelWindow::onCurveCellSelected(int col, int row) {
    if (row < 1 || row > std::min(curveStepCount(), maxCurveSteps)) return;
    const CellSelection sel = selectCurveCell(records_.curveSteps[static_cast<size_t>(row - 1)], col);
    if (sel.moveToColumn != 0) moveCurrentCell(curveTable, sel.moveToColumn, row);
    if (sel.label) currentStepLabel->setText(qs(*sel.label));
}

void FrontPanelWindow::onCurveCellEdited(int col, int row, const QString& text) {
    if (row < 1 || row > std::min(curveStepCount(), maxCurveSteps)) return;
    const auto normalised =
        validateCurveCell(records_.curveSteps[static_cast<size_t>(row - 1)], col, text.toStdString(), sequenceRunning());
    if (normalised) setGridCellText(curveTable, col, row, qs(*normalised));
}

void FrontPanelWindow::clearCurveRow(int row) {
    for (int c = curvecol::runtime; c <= curvecol::current; ++c) setGridCellText(curveTable, c, row, QString());
}

void FrontPanelWindow::renumberCurveSteps() {
    for (int s = 1; s <= curveStepCount(); ++s) setGridCellText(curveTable, curvecol::step, s, qs(curveStepLabel(s)));
}

void FrontPanelWindow::onInsertStep() {
    const int count = curveStepCount();
    const int row = curveTable->currentRow() >= 0 ? curveTable->currentRow() + 1 : 1;
    // The records move with the rows; with all 50 records in use nothing is inserted.
    if (insertCurveStep(records_, count, row) == count) return;
    curveTable->insertRow(row - 1);
    // An explicit empty number: without one the view would number the row itself.
    setGridCellText(curveTable, curvecol::step, row, QString());
    clearCurveRow(row);
    curveTable->setCurrentCell(row - 1, curvecol::duration - 1);
}

void FrontPanelWindow::onAppendStep() {
    const int count = curveStepCount();
    if (appendCurveStep(records_, count) != count) {
        curveTable->insertRow(count);
        clearCurveRow(count + 1);
    }
    renumberCurveSteps();
}

void FrontPanelWindow::onDeleteStep() {
    const int count = curveStepCount();
    const int row = curveTable->currentRow() + 1;
    if (count > 0 && row >= 1 && deleteCurveStep(records_, count, row) != count) curveTable->removeRow(row - 1);
    renumberCurveSteps();
}

}  // namespace psu
