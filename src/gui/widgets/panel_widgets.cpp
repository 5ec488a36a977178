#include "gui/widgets/panel_widgets.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTableWidget>
#include <algorithm>
#include <utility>

#include "gui/widgets/display_palette.h"

namespace psu {

ClickLabel::ClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setTextFormat(Qt::PlainText); }

void ClickLabel::setTextFitted(const QString& text) {
    // The same text keeps its fitted font: nothing to measure, nothing to repaint.
    if (designPixelSize_ > 0 && text == this->text()) return;
    QFont f = font();
    if (designPixelSize_ <= 0) designPixelSize_ = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    const int room = contentsRect().width();
    int pixels = designPixelSize_;
    f.setPixelSize(pixels);
    // A fixed-size panel would clip the leading digits of a long reading.
    while (pixels > 6 && QFontMetrics(f).horizontalAdvance(text) > room) f.setPixelSize(--pixels);
    if (f != font()) setFont(f);
    setText(text);
}

void ClickLabel::paintOwnBackground() {
    ownBackground_ = true;
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ClickLabel::paintEvent(QPaintEvent* event) {
    if (ownBackground_) {
        // Qt paints no background under an opaque widget: without this, the
        // texts before would show through the new one.
        QStyleOption option;
        option.initFrom(this);
        QPainter painter(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
    QLabel::paintEvent(event);
}

void ClickLabel::mousePressEvent(QMouseEvent* event) {
    // Taken, so the release that makes the click comes here too.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void ClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked();
    QLabel::mouseDoubleClickEvent(event);
}

MenuText::MenuText(const QString& text, const QString& longest, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setFixedSize(fontMetrics().horizontalAdvance(longest) + padding, sizeHint().height());
}

void MenuText::setTextKeepingSize(const QString& text) {
    if (text == this->text()) return;
    if (minimumWidth() == maximumWidth() && !fits(text)) setMaximumWidth(QWIDGETSIZE_MAX);
    setText(text);
}

bool MenuText::fits(const QString& text) {
    // The poll time takes a few texts over and over: each is shaped once.
    const auto known = fitting_.constFind(text);
    if (known != fitting_.constEnd()) return *known;
    if (fitting_.size() >= maxRemembered) fitting_.clear();
    const bool result = fontMetrics().horizontalAdvance(text) + padding <= width();
    fitting_.insert(text, result);
    return result;
}

void MenuText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitting_.clear();
    QLabel::changeEvent(event);
}

void MenuText::resizeEvent(QResizeEvent* event) {
    fitting_.clear();
    QLabel::resizeEvent(event);
}

LabelHolder::LabelHolder(QLabel* label, QWidget* parent) : QWidget(parent), label_(label) {
    label_->setParent(this);
    label_->move(0, 0);
}

// Not the text's width either: a fixed-size window takes its layout's size hint
// whenever it is laid out again (a new screen, fitInto), and a long status text
// would then widen it.
QSize LabelHolder::sizeHint() const { return minimumSizeHint(); }

QSize LabelHolder::minimumSizeHint() const { return {0, label_->sizeHint().height()}; }

void LabelHolder::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    label_->setFixedSize(size());
}

CaptionPanel::CaptionPanel(const QString& caption, QWidget* parent)
    : QFrame(parent), caption_(new QLabel(caption, this)) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
    caption_->setTextFormat(Qt::PlainText);
    caption_->setAlignment(Qt::AlignCenter);
    // Clicks and hints belong to the panel.
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString CaptionPanel::caption() const { return caption_->text(); }

void CaptionPanel::setCaption(const QString& caption) { caption_->setText(caption); }

void CaptionPanel::setColour(const QColor& colour) {
    // A palette set again repaints the panel and its caption: only real changes.
    if (colourSet_ && colour == lastColour_) return;
    colourSet_ = true;
    lastColour_ = colour;
    if (!colour.isValid()) {
        // An empty palette: the panel takes what its parent hands down again.
        setPalette(QPalette());
        return;
    }
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    // The caption in black or white by the colour, never the palette's text
    // colour: white text of a dark palette would vanish on the yellow "Running".
    pal.setColor(QPalette::WindowText, textColourOn(colour));
    setPalette(pal);
}

QColor CaptionPanel::colour() const { return palette().color(QPalette::Window); }

void CaptionPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    caption_->setGeometry(contentsRect());
    caption_->lower();
}

ColumnAlignDelegate::ColumnAlignDelegate(QVector<Qt::Alignment> alignments, QObject* parent)
    : QStyledItemDelegate(parent), alignments_(std::move(alignments)) {}

void ColumnAlignDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() >= 0 && index.column() < alignments_.size())
        option->displayAlignment = alignments_[index.column()] | Qt::AlignVCenter;
}

SetpointScrollBar::SetpointScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    // Reached by Tab and by a click, then moved by the arrow keys: a keyboard sets the set-points too.
    setFocusPolicy(Qt::StrongFocus);
}

void SetpointScrollBar::initStyleOption(QStyleOptionSlider* option) const {
    QScrollBar::initStyleOption(option);
    option->pageStep = 0;  // the style sizes the thumb from this
}

void SetpointScrollBar::sliderChange(SliderChange change) {
    // The step follows the range, which the supply's maximums set.
    if (change == SliderRangeChange) setPageStep(std::max(1, (maximum() - minimum()) / 20));
    QScrollBar::sliderChange(change);
}

void SetpointScrollBar::paintEvent(QPaintEvent* event) {
    QScrollBar::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidth(2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void SetpointScrollBar::focusInEvent(QFocusEvent* event) {
    QScrollBar::focusInEvent(event);
    update();
}

void SetpointScrollBar::focusOutEvent(QFocusEvent* event) {
    QScrollBar::focusOutEvent(event);
    update();
}

void SetpointScrollBar::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QScrollBar::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        triggerAction(SliderSingleStepAdd);
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        triggerAction(SliderSingleStepSub);
        break;
    case Qt::Key_PageUp:
        triggerAction(SliderPageStepAdd);
        break;
    case Qt::Key_PageDown:
        triggerAction(SliderPageStepSub);
        break;
    default:
        QScrollBar::keyPressEvent(event);
        return;
    }
    event->accept();
}

namespace {

class AltTypingBlocker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        // A mnemonic or shortcut would have taken the key before it got here.
        // Ctrl+Alt is left alone: some keyboards type characters with it.
        const Qt::KeyboardModifiers mods = key->modifiers();
        if (!(mods & Qt::AltModifier) || (mods & Qt::ControlModifier)) return false;
        const QString text = key->text();
        return !text.isEmpty() && text.at(0).isPrint();
    }
};

}  // namespace

void blockAltTyping(QWidget* w) { w->installEventFilter(new AltTypingBlocker(w)); }

void setCornerCaption(QTableWidget* table, const QString& caption) {
    // The corner is the view's only button child; it paints an empty header section.
    auto* corner = table->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (!corner) return;
    auto* label = new QLabel(caption, corner);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(table->objectName() + QStringLiteral("Corner"));
    auto* layout = new QHBoxLayout(corner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
}

}  // namespace psu

namespace psu {

namespace {
class CompactTabStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TabBarTabHSpace) return 10;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};
}  // namespace

void makeTabsCompact(QTabBar* tabs) {
    auto* style = new CompactTabStyle;
    style->setParent(tabs);
    tabs->setStyle(style);
    QFont f = tabs->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    tabs->setFont(f);
}

QFont fixedFont(int pixels) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixels);
    return f;
}

void setHint(QWidget* w, const QString& text) {
    w->setToolTip(text);
    w->setStatusTip(text);
}

QLabel* plainLabel(const QString& text, QWidget* parent, const char* name) {
    auto* label = named(new QLabel(text, parent), name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace psu
