#pragma once
// The "Sequence" page: the name of the sequence, the time label of the selected
// channel and the grid of the six channels. Edits go into the sequence records at
// once; the runner's results come in through showChannelRows.

#include <QWidget>
#include <array>
#include <functional>

#include "sequence/channel_table.h"
#include "sequence/sequence_records.h"

class QLabel;
class QTableWidget;

namespace psu {

class SupplySession;

class ClickLabel;

class SequencePage : public QWidget {
    Q_OBJECT

public:
    // records outlives the page; sequenceRunning tells whether edits are refused.
    // The records are the session's, shared with the run: touched under its lock.
    SequencePage(SupplySession& session, std::function<bool()> sequenceRunning, QWidget* parent = nullptr);

    // The grid texts into the records.
    void storeTable();
    // One evaluation's channel rows.
    void showChannelRows(const std::array<ChannelRowTexts, channelCount>& rows);
    // The caption above the grid: the sequence's name.
    QString sequenceCaption() const;
    void setSequenceCaption(const QString& caption);

    // Handlers; grid coordinates as the user sees them (fixed row and column included).
    void onChannelCellSelected(int col, int row);
    // The user left an edited cell with this text.
    void onChannelCellEdited(int col, int row, const QString& text);

signals:
    // The sequence's name was double-clicked (the window writes a log row).
    void sequenceNameDoubleClicked();

private:
    SupplySession& session_;
    SequenceRecords& records_;
    std::function<bool()> sequenceRunning_;
    ClickLabel* sequenceNameLabel_ = nullptr;
    QLabel* totalTimeLabel_ = nullptr;
    QTableWidget* channelTable_ = nullptr;
};

}  // namespace psu
