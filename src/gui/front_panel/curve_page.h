#pragma once
// The "U / I curve" page: the grid of curve steps with its Insert, Append and
// Delete buttons and the label of the selected or current step. Edits go into
// the sequence records at once; the runner's results come in through showSteps.

#include <QWidget>
#include <functional>
#include <vector>

#include "sequence/sequence_records.h"
#include "sequence/sequence_runner.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace psu {

class SupplySession;

class ClickLabel;

class CurvePage : public QWidget {
    Q_OBJECT

public:
    // records outlives the page; sequenceRunning tells whether edits are refused.
    // The records are the session's, shared with the run: touched under its lock.
    CurvePage(SupplySession& session, std::function<bool()> sequenceRunning, QWidget* parent = nullptr);

    int stepCount() const;
    // The grid texts into the records. Throws InvalidFloat on a cell that is not a number.
    void storeTable();
    // The grid sized to `steps` rows and numbered (after a file was read).
    void setStepCount(int steps);
    // The session runs the curve with as many steps as the grid shows.
    void announceStepCount();
    // One evaluation's rows, and the current step's caption.
    void showSteps(const std::vector<CurveStepTexts>& rows);
    void showStepCaption(const QString& caption);

    // Handlers; grid coordinates as the user sees them (fixed row and column included).
    // A key typed into a curve cell; returns the key to hand on (0: swallowed).
    char onCurveTableKey(char key);
    void onCurveCellSelected(int col, int row);
    // The user left an edited cell with this text.
    void onCurveCellEdited(int col, int row, const QString& text);
    void onInsertStep();
    void onAppendStep();
    void onDeleteStep();

private:
    void connectHandlers();
    void clearCurveRow(int row);
    void renumberCurveSteps();

    SupplySession& session_;
    SequenceRecords& records_;
    std::function<bool()> sequenceRunning_;
    QTableWidget* curveTable_ = nullptr;
    QPushButton* insertStepButton_ = nullptr;
    QPushButton* appendStepButton_ = nullptr;
    QPushButton* deleteStepButton_ = nullptr;
    ClickLabel* currentStepLabel_ = nullptr;
};

}  // namespace psu
