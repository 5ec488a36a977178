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
// just before the window is shown for the first time. Until the window manager
// has framed the window its title bar is estimated from the style; once the
// real frame is known (within a few seconds of the show) the frame is placed
// once more.
void placeOnScreen(QWidget& window);

}  // namespace psu
