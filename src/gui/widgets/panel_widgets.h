#pragma once
// Small widgets the front panel is made of: a label that can be clicked, a
// panel with a caption whose background colour the program sets, and a delegate
// that aligns the cells of a grid by column.

#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVector>

class QTabBar;
class QTableWidget;

namespace psu {

// A static text that reports clicks (the readouts and the statistic texts), and
// can fit a text to its width on one line.
class ClickLabel : public QLabel {
    Q_OBJECT

public:
    explicit ClickLabel(const QString& text, QWidget* parent = nullptr);

    // Sets the text in the largest font, up to the one the label was given, in
    // which the whole text fits the label's width.
    void setTextFitted(const QString& text);

    // The label paints its style sheet's background itself and is opaque: a new
    // text repaints the label alone, not the panel under it first.
    void paintOwnBackground();

signals:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int designPixelSize_ = 0;  // remembered by the first setTextFitted
    bool ownBackground_ = false;
};

// A plain text in the menu bar, as wide as the longest text it is designed for.
// Its size stays fixed while its texts fit, so a new text repaints it alone;
// a label that may change its size asks for a new layout of the menu bar and
// the window with every text. A text that would not fit frees the width first.
class MenuText : public QLabel {
    Q_OBJECT
public:
    MenuText(const QString& text, const QString& longest, QWidget* parent = nullptr);
    void setTextKeepingSize(const QString& text);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool fits(const QString& text);

    static constexpr int padding = 16;
    static constexpr qsizetype maxRemembered = 64;
    QHash<QString, bool> fitting_;  // text -> fits the fixed width
};

// Holds a label at the size its layout gives the holder. A label in a layout
// asks for a new layout with every text of another width; for the status line,
// whose width moves with its figures, that relaid the status bar and the window
// out twice a second. The label here has a fixed size, so a new text repaints
// it alone. The holder's smallest size does not follow the text: a text too
// long for the bar is cut off, as in any panel of fixed width, rather than
// widening the window.
class LabelHolder : public QWidget {
    Q_OBJECT
public:
    explicit LabelHolder(QLabel* label, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* label_;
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
    bool colourSet_ = false;  // setColour has run; lastColour_ is what it set
    QColor lastColour_;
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

// A set-point bar: the thumb as small as the style allows, as with a page size
// of 0, while trough clicks and the wheel move the bar by a twentieth of its range.
class SetpointScrollBar : public QScrollBar {
    Q_OBJECT

public:
    explicit SetpointScrollBar(QWidget* parent = nullptr);

protected:
    void initStyleOption(QStyleOptionSlider* option) const override;
    void sliderChange(SliderChange change) override;
    // The style draws no focus on a scroll bar: a frame shows where the arrow keys go.
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Right and Up raise the set-point, Left and Down lower it (a plain scroll
    // bar turns the arrows round), Page Up and Page Down by the page step.
    void keyPressEvent(QKeyEvent* event) override;
};

// Alt with a letter (or any printable key) that no mnemonic took must not type
// that character into w; other keys and Ctrl combinations pass untouched.
void blockAltTyping(QWidget* w);

// Gives a table the caption of its fixed top-left cell (the header corner has none).
void setCornerCaption(QTableWidget* table, const QString& caption);

// The system's fixed-pitch font at a pixel height.
QFont fixedFont(int pixels);

// A hint is both the tool tip and the status bar's text.
void setHint(QWidget* w, const QString& text);

// Gives the widget its design name as objectName, so tests and readers can find it.
template <typename W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A word-wrapped label that shows its text as plain text, never as rich text
// (it may hold a file's or a device's words), with its design name.
QLabel* plainLabel(const QString& text, QWidget* parent, const char* name);

// Narrower tabs, so a page control's tab row leaves room for what lies beside it.
void makeTabsCompact(QTabBar* tabs);

}  // namespace psu
