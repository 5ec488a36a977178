// The sequence grids' common look and cell access.

#include "gui/front_panel/sequence_grid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableWidget>

#include "gui/widgets/panel_widgets.h"

namespace psu {

// Translates between the grid as the user sees it, where row 0 and column 0 are header texts, and
// QTableWidget, which keeps headers apart and counts its body cells from 0. Reading and writing
// split into the same four cases: corner label, column header, row header and body cell. Reading a
// cell that has no item gives an empty string, while writing creates the item first. The builder
// gives the grids their shared look, and the cursor move takes the same coordinates as the cell
// access.
QString gridCellText(const QTableWidget* grid, int col, int row) {
    const QTableWidgetItem* item = nullptr;
    if (row == 0 && col == 0) {
        const auto* corner = grid->findChild<QLabel*>(grid->objectName() + QStringLiteral("Corner"));
        return corner ? corner->text() : QString();
    }
    if (row == 0)
        item = grid->horizontalHeaderItem(col - 1);
    else if (col == 0)
        item = grid->verticalHeaderItem(row - 1);
    else
        item = grid->item(row - 1, col - 1);
    return item ? item->text() : QString();
}

void setGridCellText(QTableWidget* grid, int col, int row, const QString& text) {
    if (row == 0 && col == 0) {
        // The corner is no table item but a child label, found by the grid's object name plus
        // "Corner", so the grid must keep the name it had when the label was made. Without that
        // label the text is dropped.
        if (auto* corner = grid->findChild<QLabel*>(grid->objectName() + QStringLiteral("Corner")))
            corner->setText(text);
        return;
    }
    QTableWidgetItem* item = nullptr;
    if (row == 0) {
        item = grid->horizontalHeaderItem(col - 1);
        // An item exists only once one has been set, so the first write to a cell makes it and the
        // grid takes ownership. Grid column 3 is header section 2.
        if (!item) grid->setHorizontalHeaderItem(col - 1, item = new QTableWidgetItem);
    } else if (col == 0) {
        item = grid->verticalHeaderItem(row - 1);
        if (!item) grid->setVerticalHeaderItem(row - 1, item = new QTableWidgetItem);
    } else {
        item = grid->item(row - 1, col - 1);
        if (!item) grid->setItem(row - 1, col - 1, item = new QTableWidgetItem);
    }
    item->setText(text);
}

QTableWidget* makeSequenceGrid(QWidget* parent, const char* name, int rows, int cols) {
    auto* g = named(new QTableWidget(rows, cols, parent), name);
    QFont small = g->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    g->setFont(small);
    g->horizontalHeader()->setFont(small);
    g->verticalHeader()->setFont(small);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->horizontalHeader()->setHighlightSections(false);
    g->verticalHeader()->setHighlightSections(false);
    g->horizontalHeader()->setFixedHeight(21);
    g->verticalHeader()->setDefaultSectionSize(21);
    g->verticalHeader()->setFixedWidth(34);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab and Shift+Tab leave the grid, as everywhere else in the window; the
    // arrow keys move between cells, and while a cell is edited Tab still goes
    // on to the next one.
    g->setTabKeyNavigation(false);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    return g;
}

void moveCurrentCell(QTableWidget* grid, int col, int row) {
    grid->setCurrentCell(row - 1, col - 1);
    // setCurrentCell has already run the currentCellChanged handlers by now. The queued part runs
    // later from the event loop and reads the current index only then, so after several moves the
    // last one is selected. With the grid as context object, the call is dropped if the grid is
    // destroyed first.
    QMetaObject::invokeMethod(
        grid,
        [grid] {
            const QModelIndex current = grid->currentIndex();
            if (current.isValid()) grid->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
        },
        Qt::QueuedConnection);
}

}  // namespace psu
