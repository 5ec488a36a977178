#pragma once
// Places widgets at their design positions and keeps them anchored: a widget
// anchored on both opposite sides grows with its parent, one anchored only on the
// far side moves with it, any other stays where it was designed.

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

namespace psu {

class AnchorLayout : public QLayout {
public:
    // designSize: the parent's size that the design rectangles refer to.
    explicit AnchorLayout(QSize designSize, QWidget* parent = nullptr);
    ~AnchorLayout() override;

    // A width or height below 1 takes the widget's size hint (a label that sizes itself).
    void addAnchored(QWidget* widget, QRect designRect, Qt::Edges anchors = Qt::LeftEdge | Qt::TopEdge);

    // Where the widget of designRect goes when the parent area is area.
    static QRect anchoredRect(QRect designRect, Qt::Edges anchors, QSize designSize, QRect area);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        QRect designRect;
        Qt::Edges anchors;
    };
    QSize designSize_;
    QList<Entry> entries_;
};

}  // namespace psu
