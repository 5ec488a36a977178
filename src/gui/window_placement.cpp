#include "gui/window_placement.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace psu {

QRect centredFrame(const QRect& available, const QSize& frameSize) {
    QRect frame(QPoint(0, 0), frameSize);
    frame.moveCenter(available.center());
    frame.moveTopLeft(QPoint(std::max(frame.left(), available.left()), std::max(frame.top(), available.top())));
    return frame;
}

void placeOnScreen(QWidget& window) {
    QScreen* screen = window.screen();
    if (!screen) return;
    const QSize client = window.testAttribute(Qt::WA_Resized) ? window.size() : window.sizeHint();
    QSize frame = window.frameGeometry().size();
    // Not framed yet: the frame is the client area and a title bar.
    if (frame == window.size() || frame.isEmpty())
        frame = client + QSize(0, window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window));
    window.move(centredFrame(screen->availableGeometry(), frame).topLeft());
}

}  // namespace psu
