#pragma once
// Small widgets the front panel is made of: a label that can be clicked, a
// panel with a caption whose background colour the program sets, and a delegate
// that aligns the cells of a grid by column.

#include <QFrame>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QVector>

class QTabBar;
class QTableWidget;

namespace psu {

// A static text that reports clicks (the readouts and the statistic texts).
class ClickLabel : public QLabel {
    Q_OBJECT

public:
    explicit ClickLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// A raised panel with an optional centred caption. Its colour is its palette's
// Window role, so a test can read what the user sees.
class CaptionPanel : public QFrame {
    Q_OBJECT

public:
    explicit CaptionPanel(const QString& caption, QWidget* parent = nullptr);

    QString caption() const;
    void setCaption(const QString& caption);
    QLabel* captionLabel() const { return caption_; }

    // An invalid colour gives the panel back the default colour.
    void setColour(const QColor& colour);
    QColor colour() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* caption_;
};

// Cell alignment per column of a grid, whoever writes the cell.
class ColumnAlignDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    ColumnAlignDelegate(QVector<Qt::Alignment> alignments, QObject* parent = nullptr);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    QVector<Qt::Alignment> alignments_;
};

// Gives a table the caption of its fixed top-left cell (the header corner has none).
void setCornerCaption(QTableWidget* table, const QString& caption);

// Narrower tabs, so a page control's tab row leaves room for what lies beside it.
void makeTabsCompact(QTabBar* tabs);

}  // namespace psu
