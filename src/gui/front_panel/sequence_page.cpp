// The "Sequence" page. The rules of the channel grid live in the core
// (channel_table); here they are applied to the grid.

#include "gui/front_panel/sequence_page.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <algorithm>

#include "gui/widgets/error_report.h"
#include "gui/front_panel/grid_delegate.h"
#include "gui/widgets/panel_widgets.h"
#include "gui/widgets/qt_text.h"
#include "gui/front_panel/sequence_grid.h"
#include "session/supply_session.h"

namespace psu {

namespace {
// Shows the channel grid and carries texts between it and the session's records, leaving the rules
// for selection and valid texts to the channel table functions. Selecting a cell may move the
// cursor and change the time label; an edited cell is checked against its channel's timings and
// rewritten only if a text comes back. Storing takes the whole grid in one go. The handlers and
// the storing use the records under the session's lock. Qt's signals count rows and columns from
// 0, the handlers from 1, so the connections add one.
std::string cell(const QTableWidget* grid, int col, int row) { return gridCellText(grid, col, row).toStdString(); }
}  // namespace

// The signals are connected last, after the grid has its captions and default rows, so filling it
// here sets off neither the selection nor the edit handler.
SequencePage::SequencePage(SupplySession& session, std::function<bool()> sequenceRunning, QWidget* parent)
    : QWidget(parent), session_(session), records_(session.records()), sequenceRunning_(std::move(sequenceRunning)) {
    setObjectName(QStringLiteral("tabprogram"));

    sequenceNameLabel_ = named(new ClickLabel(QStringLiteral("Selected sequence"), this), "selprgl");
    QFont big = sequenceNameLabel_->font();
    big.setPixelSize(20);
    sequenceNameLabel_->setFont(big);
    sequenceNameLabel_->move(16, 24);
    sequenceNameLabel_->setFixedWidth(430);

    totalTimeLabel_ = named(new QLabel(QStringLiteral("totaltimel"), this), "totaltimel");
    totalTimeLabel_->setTextFormat(Qt::PlainText);
    totalTimeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totalTimeLabel_->setGeometry(288, 50, 163, 18);

    channelTable_ = makeSequenceGrid(this, "programsgrid", channelCount, 6);
    channelTable_->setGeometry(3, 72, 453, 158);
    channelTable_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    channelTable_->setHorizontalHeaderLabels({QStringLiteral("Status"), QStringLiteral("ON"), QStringLiteral("OFF"),
                                              QStringLiteral("Blink"), QStringLiteral("Active"),
                                              QStringLiteral("Total")});
    // The fixed column is as wide as its caption needs; the Status column gives up the difference.
    const int channelWidth =
        std::max(34, channelTable_->verticalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Channel")) + 10);
    channelTable_->verticalHeader()->setFixedWidth(channelWidth);
    // With a caption that needs 50 pixels the fixed column grows by 16 over the usual 34 and
    // Status shrinks from 111 to 95. The sum stays 448, inside the grid's 453; the horizontal
    // scroll bar is off, so a wider sum would be cut off.
    const int widths[] = {111 - (channelWidth - 34), 64, 64, 61, 50, 64};
    for (int c = 0; c < 6; ++c) channelTable_->setColumnWidth(c, widths[c]);
    // Status is the runner's; Blink and Active are pick lists.
    const ColumnEditor text{ColumnEditor::Text, {}};
    // Both lists go by column in the order of the header labels, Status first, so a new or moved
    // column has to be changed in the labels, the widths and both lists together.
    channelTable_->setItemDelegate(new GridCellDelegate(
        {Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight},
        {ColumnEditor{}, text, text,
         ColumnEditor{ColumnEditor::PickList, {QStringLiteral("Light"), QStringLiteral("Blink")}},
         ColumnEditor{ColumnEditor::PickList, {QStringLiteral("ON"), QStringLiteral("off")}}, text},
        channelTable_));
    setCornerCaption(channelTable_, QStringLiteral("Channel"));
    for (int r = 1; r <= channelCount; ++r) setGridCellText(channelTable_, 0, r, QStringLiteral(" %1").arg(r));
    // Fills the grid only; the records are not written here.
    showChannelRows(defaultChannelRows());

    // Every handler runs inside guarded(): an error ends the handler with the
    // general error report and never reaches the event loop.
    connect(channelTable_, &QTableWidget::currentCellChanged, this, [this](int row, int col, int, int) {
        // Qt reports -1 when there is no current cell, and that is skipped. Body cell (0, 0)
        // reaches the handler as (1, 1).
        if (row >= 0 && col >= 0) guarded(this, [&] { onChannelCellSelected(col + 1, row + 1); });
    });
    // Edits are taken from the delegate, not from the table's cellChanged, which would also fire
    // for each text the program itself writes into the grid.
    if (auto* cells = qobject_cast<GridCellDelegate*>(channelTable_->itemDelegate())) {
        connect(cells, &GridCellDelegate::cellEdited, this, [this](int row, int col, const QString& text) {
            guarded(this, [&] { onChannelCellEdited(col + 1, row + 1, text); });
        });
    }
    connect(sequenceNameLabel_, &ClickLabel::doubleClicked, this, &SequencePage::sequenceNameDoubleClicked);
}

// The texts are collected before the lock is taken, so the session is held only while the records
// are written.
void SequencePage::storeTable() {
    std::array<ChannelRowTexts, channelCount> rows;
    for (int r = 1; r <= channelCount; ++r) {
        ChannelRowTexts& row = rows[static_cast<size_t>(r - 1)];
        row.status = cell(channelTable_, channelcol::status, r);
        row.on = cell(channelTable_, channelcol::on, r);
        row.off = cell(channelTable_, channelcol::off, r);
        row.blink = cell(channelTable_, channelcol::blink, r);
        row.active = cell(channelTable_, channelcol::active, r);
        row.total = cell(channelTable_, channelcol::total, r);
    }
    auto lock = session_.lock();
    psu::storeChannelTable(records_, rows);
}

// The loop needs the column constants from status to total to be consecutive, and the same number
// has to name a column both in the grid and in row.cell.
void SequencePage::showChannelRows(const std::array<ChannelRowTexts, channelCount>& rows) {
    for (int r = 1; r <= channelCount; ++r) {
        const ChannelRowTexts& row = rows[static_cast<size_t>(r - 1)];
        for (int c = channelcol::status; c <= channelcol::total; ++c)
            setGridCellText(channelTable_, c, r, qs(row.cell(c)));
    }
}

QString SequencePage::sequenceCaption() const { return sequenceNameLabel_->text(); }

void SequencePage::setSequenceCaption(const QString& caption) { sequenceNameLabel_->setText(caption); }

// A move emits currentCellChanged before it returns, so this handler runs again, nested, for the
// new cell while the outer call still holds the lock. The session's lock must therefore let the
// same thread take it twice.
void SequencePage::onChannelCellSelected(int col, int row) {
    if (row < 1 || row > channelCount) return;
    auto lock = session_.lock();
    const CellSelection sel = selectChannelCell(records_.channelTimings[static_cast<size_t>(row - 1)], col);
    // The move selects the ON cell in turn; the Status cell's own label comes last.
    if (sel.moveToColumn != 0) moveCurrentCell(channelTable_, sel.moveToColumn, row);
    // No label means the text on show stays. This has to follow the move, because the nested call
    // may set a label of its own.
    if (sel.label) totalTimeLabel_->setText(qs(*sel.label));
}

void SequencePage::onChannelCellEdited(int col, int row, const QString& text) {
    if (row < 1 || row > channelCount) return;
    // Refused while the sequence runs: the cell keeps what the runner wrote.
    auto lock = session_.lock();
    // Row 3 uses channelTimings[2], which is why the range is checked first. The running state is
    // asked with the lock held, so that callback must not wait for a thread that needs the lock.
    const auto normalised = validateChannelCell(records_.channelTimings[static_cast<size_t>(row - 1)], col,
                                                text.toStdString(), sequenceRunning_());
    if (normalised) setGridCellText(channelTable_, col, row, qs(*normalised));
}

}  // namespace psu
