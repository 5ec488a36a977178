#pragma once
// Where a main window first appears: its frame, title bar included, centred on
// the available area of its screen; and how a window of fixed design size fits
// a screen smaller than the design.

#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <functional>

class QWidget;

namespace psu {

// The frame centred on available; a frame larger than the area keeps its top
// and left edges inside it, so the title bar stays on the screen and only the
// bottom (or the right) runs out.
QRect centredFrame(const QRect& available, const QSize& frameSize);

// Places window as centredFrame says, on the screen it will appear on. Call it
// just before the window is shown for the first time. Until the window manager
// has framed the window its title bar is estimated from the style; once the
// real frame is known (within a few seconds of the show) the frame is placed
// once more.
//
// fit, when given, is told the room the window's client area has on the screen
// (the available area less the frame) before the window is placed, and again once
// the real frame is known; a window that sizes itself to the room is then
// centred with its new size.
void placeOnScreen(QWidget& window, const std::function<void(QSize room)>& fit = {});

// The size of a scrolling area that shows content within room: the content's own
// size where it fits; otherwise room's width or height, and the other side grown
// by scrollBarExtent for the scroll bar that then takes its place, up to room.
QSize fittedSize(QSize content, QSize room, int scrollBarExtent);

// A scroll area whose size hint is its widget's size, within the room it is
// given: a fixed-size window built around it keeps its design where the screen
// has room and scrolls where it has not.
class FittingScrollArea : public QScrollArea {
public:
    explicit FittingScrollArea(QWidget* parent = nullptr);

    // No limit until set.
    void setRoom(QSize room);
    QSize room() const { return room_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QSize room_{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
};

}  // namespace psu
