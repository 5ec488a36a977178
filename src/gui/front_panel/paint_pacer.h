#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace psu {

// Paints a window at most once per interval. The supply's reports arrive every
// 100 ms each, out of step with one another and with the tick, and each would
// otherwise cost a paint pass of its own; paced, one pass shows them all.
// What changed stays marked dirty and goes out with the first event of any kind
// that comes after the interval: a report or the tick wakes the window thread
// anyway, and the pass costs no wake-up of its own. Should nothing come, a timer
// sends it fallbackMs after the interval (by default half an interval). While
// the user works in the window (a key, a click, the wheel, within the last
// second), every pass goes through at once, so typing and dragging keep the
// screen's pace.
class PaintPacer : public QObject {
public:
    PaintPacer(QWidget* window, int intervalMs, int fallbackMs = -1);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool userIsWorking() const;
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
