#include "gui/window_placement.h"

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

void placeOnScreen(QWidget& window) {
    QScreen* screen = window.screen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    // Before the first show X11 knows no frame yet, and a position counts for the
    // client area: the title bar goes above it. So the client is put below where
    // the frame should begin, by the height of a title bar as the style draws one.
    const QSize client = window.testAttribute(Qt::WA_Resized) ? window.size() : window.sizeHint();
    const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    const QRect estimated = centredFrame(available, client + QSize(0, titleBar));
    window.move(estimated.topLeft() + QPoint(0, titleBar));

    // Once the window manager has framed the window, its real frame is known and
    // a move places the frame: centre that one, once.
    auto* check = new QTimer(&window);
    check->setInterval(frameCheckMs);
    QObject::connect(check, &QTimer::timeout, &window, [&window, check, available, checks = 0]() mutable {
        const bool framed = window.isVisible() && window.frameGeometry() != window.geometry();
        if (framed) {
            const QPoint wanted = centredFrame(available, window.frameGeometry().size()).topLeft();
            if (window.frameGeometry().topLeft() != wanted) window.move(wanted);
        }
        if (framed || ++checks * frameCheckMs >= frameWaitMs) check->deleteLater();
    });
    check->start();
}

}  // namespace psu
