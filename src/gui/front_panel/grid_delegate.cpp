/*
 * Opens the editors of grid cells, fills them from the model and reports the text left in them.
 * The view calls createEditor, then setEditorData, and on commit setModelData, which only emits
 * cellEdited, so a cell keeps its old text until a receiver changes it. The character filter works
 * apart from the delegate, as an event filter that sees key presses before the line edit does.
 */
#include "gui/front_panel/grid_delegate.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace psu {

namespace {

class CharFilter : public QObject {
public:
    CharFilter(QLineEdit* edit, std::function<char(char)> filter) : QObject(edit), filter_(std::move(filter)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
        const QString text = keyEvent->text();
        // Backspace, Enter and Tab carry a control character and the arrow keys no text, so they
        // all reach the edit.
        if (text.size() != 1 || text[0].unicode() < 0x20 || text[0].unicode() == 0x7F) return false;
        const char key = text[0].unicode() > 0x7F ? '\x7F' : static_cast<char>(text[0].unicode());
        const char handOn = filter_(key);
        if (handOn == 0) return true;
        if (handOn == key) return false;
        // insert() replaces a selection as typing does and raises no key event, so the substitute
        // is not filtered again.
        static_cast<QLineEdit*>(watched)->insert(QString(QLatin1Char(handOn)));
        return true;
    }

private:
    std::function<char(char)> filter_;
};

}  // namespace

void installCharFilter(QLineEdit* edit, std::function<char(char)> filter) {
    // The edit is the filter's parent and deletes it.
    edit->installEventFilter(new CharFilter(edit, std::move(filter)));
}

GridCellDelegate::GridCellDelegate(QVector<Qt::Alignment> alignments, QVector<ColumnEditor> editors, QObject* parent)
    : ColumnAlignDelegate(std::move(alignments), parent), editors_(std::move(editors)) {}

QWidget* GridCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    const int col = index.column();
    // A column past the list gets no editor: with three entries, column 3 returns null.
    if (col < 0 || col >= editors_.size()) return nullptr;
    const ColumnEditor& column = editors_[col];
    QWidget* editor = nullptr;
    switch (column.kind) {
    case ColumnEditor::None:
        // The runner's columns never keep an editor.
        return nullptr;
    case ColumnEditor::Text: {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        editor = edit;
        break;
    }
    case ColumnEditor::PickList: {
        auto* box = new QComboBox(parent);
        box->addItems(column.pickList);
        editor = box;
        break;
    }
    }
    (void)option;
    blockAltTyping(editor);
    // Emitted before setEditorData runs, so receivers do not find the cell's text in the editor
    // yet.
    emit editorCreated(editor, index.row(), col);
    return editor;
}

void GridCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        const int at = box->findText(text);
        // A text missing from the list selects the first choice, which a commit then reports.
        box->setCurrentIndex(at >= 0 ? at : 0);
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(text);
    }
}

void GridCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    (void)model;
    QString text;
    if (auto* box = qobject_cast<QComboBox*>(editor))
        text = box->currentText();
    else if (auto* edit = qobject_cast<QLineEdit*>(editor))
        text = edit->text();
    else
        return;
    // Emitted on every commit, even when the text is unchanged.
    emit cellEdited(index.row(), index.column(), text);
}

}  // namespace psu
