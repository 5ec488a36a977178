#pragma once
// What a select-cell handler of the two sequence grids has to do.

#include <optional>
#include <string>

namespace psu {

struct CellSelection {
    // Non-zero: put the grid cursor on this column of the same row instead (the
    // runner's column is never edited), and leave the grid options as they are.
    int moveToColumn = 0;
    // Zero moveToColumn: switch the grid options to editing with row highlighting.
    bool enableEditing = false;
    // New caption of the table's label; nullopt leaves it as it is.
    std::optional<std::string> label;
};

}  // namespace psu
