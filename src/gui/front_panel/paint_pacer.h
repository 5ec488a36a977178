#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace psu {

// Paints a window about once per interval at most. What changes between two passes
// (the tick's readings and texts, the session's word, the user's commands)
// would otherwise cost a paint pass each; paced, one pass shows them all.
// What changed stays marked dirty and goes out with the first event of any kind
// that comes after the interval: the tick wakes the window thread anyway, and
// the pass costs no wake-up of its own. The tick is a timer of the same interval
// that may fire a little early, so a pass within a tenth of the interval's end
// counts as due: the tick's pass is not held back until the next tick. Should
// nothing come, a timer sends it fallbackMs after the interval (by default half
// an interval). While the user works in the window (a key, a click, the wheel,
// within the last second), every pass goes through at once, so typing and
// dragging keep the screen's pace.
class PaintPacer : public QObject {
public:
    PaintPacer(QWidget* window, int intervalMs, int fallbackMs = -1);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool userIsWorking() const;
    // The interval since the last pass is over, or as good as over.
    bool passDue() const;
    void noteInput(QObject* watched);
    void releaseHeldPass();

    QWidget* window_;
    int intervalMs_;
    int fallbackMs_;
    QElapsedTimer sinceLastPass_;
    QElapsedTimer sinceInput_;
    QTimer deferred_;
};

}  // namespace psu
