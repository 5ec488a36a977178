#pragma once
// What the two sequence grids (channels and curve steps) have in common: their
// look, cell access in the coordinates the user sees, and moving the cursor.
//
// Grid coordinates: the grids keep their fixed row and column in the headers, so
// cell (col, row) of the grid as the user sees it is read and written here (row 0
// and column 0 are the header texts).

#include <QString>

class QTableWidget;
class QWidget;

namespace psu {

// Cell (col, row) of a grid as the user sees it, fixed row and column included.
QString gridCellText(const QTableWidget* grid, int col, int row);
void setGridCellText(QTableWidget* grid, int col, int row, const QString& text);

// A grid of the sequence pages: small font, fixed header sizes, one cell selected at a time.
QTableWidget* makeSequenceGrid(QWidget* parent, const char* name, int rows, int cols);

// Puts the cursor on (col, row) of the grid as the user sees it. A mouse press
// goes on to select the cell it hit after the select handler has returned, so the
// selection follows the cursor once that press is done.
void moveCurrentCell(QTableWidget* grid, int col, int row);

}  // namespace psu
