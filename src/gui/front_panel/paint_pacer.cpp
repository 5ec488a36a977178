#include "gui/front_panel/paint_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace psu {

namespace {
constexpr qint64 userWorkingMs = 1000;
}

PaintPacer::PaintPacer(QWidget* window, int intervalMs, int fallbackMs)
    : QObject(window), window_(window), intervalMs_(intervalMs),
      fallbackMs_(fallbackMs >= 0 ? fallbackMs : intervalMs / 2) {
    deferred_.setSingleShot(true);
    // The repaint manager keeps the dirty region, and sends no second request
    // while one is outstanding: this request then paints everything at once.
    connect(&deferred_, &QTimer::timeout, this, &PaintPacer::releaseHeldPass);
    // One filter for the whole application: input goes to the widget under the
    // mouse or with the focus, and is kept when that widget is in this window;
    // the window's own paint requests pass through here as well, once.
    qApp->installEventFilter(this);
}

bool PaintPacer::userIsWorking() const { return sinceInput_.isValid() && sinceInput_.elapsed() < userWorkingMs; }

bool PaintPacer::passDue() const {
    return !sinceLastPass_.isValid() || sinceLastPass_.elapsed() >= intervalMs_ - intervalMs_ / 10;
}

void PaintPacer::releaseHeldPass() {
    deferred_.stop();
    QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

void PaintPacer::noteInput(QObject* watched) {
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != window_) return;
    sinceInput_.start();
    // A held pass would keep back what the input changes: it goes now.
    if (deferred_.isActive()) releaseHeldPass();
}

bool PaintPacer::eventFilter(QObject* watched, QEvent* event) {
    // A held pass rides on whatever woke the thread once its interval is over.
    if (deferred_.isActive() && event->type() != QEvent::UpdateRequest && passDue()) releaseHeldPass();
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        noteInput(watched);
        return false;
    case QEvent::UpdateRequest:
        break;
    default:
        return false;
    }
    if (watched != window_) return false;
    if (passDue() || userIsWorking()) {
        deferred_.stop();
        sinceLastPass_.start();
        return false;
    }
    if (!deferred_.isActive())
        deferred_.start(static_cast<int>(std::max<qint64>(0, intervalMs_ - sinceLastPass_.elapsed())) + fallbackMs_);
    return true;
}

}  // namespace psu
