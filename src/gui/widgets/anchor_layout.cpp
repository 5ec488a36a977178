/*
 * Places widgets by shifting or stretching their design rectangles by the difference between the
 * current area and the design size. Adding a widget only stores an entry; setGeometry later works
 * out each placement afresh from that entry, so repeated resizing adds up no drift. The layout
 * owns the items in its list, not the widgets they wrap.
 */
#include "gui/widgets/anchor_layout.h"

#include <QWidget>
#include <QWidgetItem>
#include <algorithm>

namespace psu {

AnchorLayout::AnchorLayout(QSize designSize, QWidget* parent) : QLayout(parent), designSize_(designSize) {
    setContentsMargins(0, 0, 0, 0);
}

// takeAt removes the entry before handing it over and returns null once the list is empty, which
// ends the loop.
AnchorLayout::~AnchorLayout() {
    while (auto* item = takeAt(0)) delete item;
}

void AnchorLayout::addAnchored(QWidget* widget, QRect designRect, Qt::Edges anchors) {
    addChildWidget(widget);
    entries_.append({new QWidgetItem(widget), designRect, anchors});
    invalidate();
}

// With a design width of 400 and an area 500 wide, dw is 100: a widget at x 300, 80 wide, moves to
// x 400 when anchored right only, and becomes 180 wide when anchored left and right.
QRect AnchorLayout::anchoredRect(QRect designRect, Qt::Edges anchors, QSize designSize, QRect area) {
    const int dw = area.width() - designSize.width();
    const int dh = area.height() - designSize.height();
    int x = designRect.x(), y = designRect.y();
    int w = designRect.width(), h = designRect.height();
    if (anchors.testFlag(Qt::RightEdge)) {
        if (anchors.testFlag(Qt::LeftEdge))
            w += dw;
        else
            x += dw;
    }
    if (anchors.testFlag(Qt::BottomEdge)) {
        if (anchors.testFlag(Qt::TopEdge))
            h += dh;
        else
            y += dh;
    }
    // In an area smaller than designed a stretched size can go negative, as 80 with dw -100 gives
    // -20; it ends at 0.
    return QRect(area.x() + x, area.y() + y, std::max(w, 0), std::max(h, 0));
}

// Items added through the plain QLayout interface stay where they are designed: at 0,0.
void AnchorLayout::addItem(QLayoutItem* item) {
    entries_.append({item, QRect(QPoint(0, 0), item->sizeHint()), Qt::LeftEdge | Qt::TopEdge});
}

QLayoutItem* AnchorLayout::itemAt(int index) const {
    return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

QLayoutItem* AnchorLayout::takeAt(int index) {
    if (index < 0 || index >= entries_.size()) return nullptr;
    return entries_.takeAt(index).item;
}

int AnchorLayout::count() const { return static_cast<int>(entries_.size()); }

QSize AnchorLayout::sizeHint() const { return designSize_; }

// The window's own minimum size governs; anchored widgets shrink down to nothing.
QSize AnchorLayout::minimumSize() const { return {0, 0}; }

void AnchorLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    for (const auto& e : entries_) {
        QRect design = e.designRect;
        const QSize hint = e.item->sizeHint();
        // Filled in on the copy, so the next pass asks for the size hint again.
        if (design.width() < 1) design.setWidth(hint.width());
        if (design.height() < 1) design.setHeight(hint.height());
        const QRect placed = anchoredRect(design, e.anchors, designSize_, rect);
        // Straight to the widget: the design size wins over the style's preferred height.
        if (auto* w = e.item->widget())
            w->setGeometry(placed);
        else
            e.item->setGeometry(placed);
    }
}

}  // namespace psu
