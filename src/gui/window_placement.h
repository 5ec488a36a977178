#pragma once
// Where a main window first appears: its frame, title bar included, centred on
// the available area of its screen.

#include <QRect>
#include <QSize>

class QWidget;

namespace psu {

// The frame centred on available; a frame larger than the area keeps its top
// and left edges inside it, so the title bar stays on the screen and only the
// bottom (or the right) runs out.
QRect centredFrame(const QRect& available, const QSize& frameSize);

// Places window as centredFrame says, on the screen it will appear on. Call it
// before the window is shown for the first time: a position given then counts
// for the frame, which the window manager has not drawn yet (its title bar
// height is estimated from the style for the centring). A position given
// later counts for the client area, with the title bar above it.
void placeOnScreen(QWidget& window);

}  // namespace psu
