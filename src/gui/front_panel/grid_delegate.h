#pragma once
// Cell editing of the two sequence grids. The delegate opens the editor a column
// asks for (none, a text editor, or a pick list) and hands the edited text to the
// window instead of writing it into the cell: the window stores it in the records
// and writes the normalised text back, or refuses it.

#include <QStringList>
#include <QVector>
#include <functional>

#include "gui/widgets/panel_widgets.h"

class QLineEdit;

namespace psu {

struct ColumnEditor {
    enum Kind { None, Text, PickList };
    Kind kind = None;
    QStringList pickList;  // the choices of a PickList column
};

class GridCellDelegate : public ColumnAlignDelegate {
    Q_OBJECT

public:
    // alignments and editors by view column (the fixed column is the row header).
    GridCellDelegate(QVector<Qt::Alignment> alignments, QVector<ColumnEditor> editors, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

signals:
    // An editor was opened on view cell (row, column).
    void editorCreated(QWidget* editor, int row, int column) const;
    // The user left an edited cell with this text; the cell itself is unchanged.
    void cellEdited(int row, int column, const QString& text) const;

private:
    QVector<ColumnEditor> editors_;
};

// Passes every printable character typed into edit through filter: 0 swallows the
// key, another character is typed instead. Editing keys, control characters and
// shortcuts stay the edit's. Characters outside ASCII go to the filter as 0x7F,
// which no filter lets through unchanged unless it takes any text.
void installCharFilter(QLineEdit* edit, std::function<char(char)> filter);

}  // namespace psu
