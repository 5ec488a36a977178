#include "gui/widgets/window_placement.h"

#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace psu {

namespace {

// How long a window manager may take to frame a new window; without one
// (offscreen, a bare X server) the frame never comes and nothing is corrected.
constexpr int frameWaitMs = 3000;
constexpr int frameCheckMs = 25;

}  // namespace

QRect centredFrame(const QRect& available, const QSize& frameSize) {
    QRect frame(QPoint(0, 0), frameSize);
    frame.moveCenter(available.center());
    frame.moveTopLeft(QPoint(std::max(frame.left(), available.left()), std::max(frame.top(), available.top())));
    return frame;
}

QSize fittedSize(QSize content, QSize room, int scrollBarExtent) {
    bool vertical = content.height() > room.height();
    const bool horizontal = content.width() + (vertical ? scrollBarExtent : 0) > room.width();
    // A horizontal bar takes height too, which may make the vertical one needed.
    vertical = vertical || (horizontal && content.height() + scrollBarExtent > room.height());
    const int width = std::min(content.width() + (vertical ? scrollBarExtent : 0), room.width());
    const int height = std::min(content.height() + (horizontal ? scrollBarExtent : 0), room.height());
    return {std::max(width, 0), std::max(height, 0)};
}

FittingScrollArea::FittingScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
}

void FittingScrollArea::setRoom(QSize room) {
    if (room == room_) return;
    room_ = room;
    updateGeometry();
}

QSize FittingScrollArea::sizeHint() const {
    if (!widget()) return QScrollArea::sizeHint();
    return fittedSize(widget()->size(), room_, style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
}

void placeOnScreen(QWidget& window, const std::function<void(QSize room)>& fit) {
    QScreen* screen = window.screen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    // Before the first show X11 knows no frame yet, and a position counts for the
    // client area: the title bar goes above it. So the client is put below where
    // the frame should begin, by the height of a title bar as the style draws one.
    const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    if (fit) fit(available.size() - QSize(0, titleBar));
    const QSize client = window.testAttribute(Qt::WA_Resized) ? window.size() : window.sizeHint();
    const QRect estimated = centredFrame(available, client + QSize(0, titleBar));
    window.move(estimated.topLeft() + QPoint(0, titleBar));

    // Once the window manager has framed the window, its real frame is known and
    // a move places the frame: centre that one, once.
    auto* check = new QTimer(&window);
    check->setInterval(frameCheckMs);
    QObject::connect(check, &QTimer::timeout, &window, [&window, check, available, fit, checks = 0]() mutable {
        const bool framed = window.isVisible() && window.frameGeometry() != window.geometry();
        if (framed) {
            if (fit) fit(available.size() - (window.frameGeometry().size() - window.geometry().size()));
            const QPoint wanted = centredFrame(available, window.frameGeometry().size()).topLeft();
            if (window.frameGeometry().topLeft() != wanted) window.move(wanted);
        }
        if (framed || ++checks * frameCheckMs >= frameWaitMs) check->deleteLater();
    });
    check->start();
}

}  // namespace psu
