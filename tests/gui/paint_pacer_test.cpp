// The front panel's paint pacing: changes marked in quick succession are painted
// together, at most once per interval, and always painted in the end; while the
// user works in the window, passes are not held back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/front_panel/paint_pacer.h"

using namespace psu;

namespace {

// Counts a label's paints and keeps the text it showed at the last one.
class PaintRecord : public QObject {
public:
    explicit PaintRecord(QLabel* label) : label_(label) { label->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            lastPainted = label_->text();
        }
        return false;
    }
    int paints = 0;
    QString lastPainted;

private:
    QLabel* label_;
};

struct PacedWindow {
    explicit PacedWindow(int intervalMs, int fallbackMs = -1) {
        auto* layout = new QVBoxLayout(&window);
        label = new QLabel(QStringLiteral("0"), &window);
        label->setMinimumWidth(200);
        edit = new QLineEdit(&window);
        layout->addWidget(label);
        layout->addWidget(edit);
        pacer = new PaintPacer(&window, intervalMs, fallbackMs);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The first pass, then a quiet moment: the next change starts a new interval.
        QTest::qWait(50);
    }
    QWidget window;
    QLabel* label = nullptr;
    QLineEdit* edit = nullptr;
    PaintPacer* pacer = nullptr;
};

}  // namespace

TEST(PaintPacer, ChangesInQuickSuccessionArePaintedTogetherAndTheLastOneIsShown) {
    constexpr int intervalMs = 200;
    PacedWindow w(intervalMs);
    PaintRecord record(w.label);
    QElapsedTimer clock;
    clock.start();
    int changes = 0;
    while (clock.elapsed() < 1000) {
        w.label->setText(QString::number(++changes));
        QTest::qWait(10);
    }
    const qint64 spent = clock.elapsed();
    // About a hundred changes; paced, one pass per interval (the first at once).
    EXPECT_GE(changes, 10);
    EXPECT_LE(record.paints, spent / intervalMs + 2) << changes << " changes";
    // The last change is painted, at the latest an interval later.
    const QString last = QString::number(changes);
    EXPECT_TRUE(QTest::qWaitFor([&] { return record.lastPainted == last; }, 5000)) << record.lastPainted.toStdString();
}

TEST(PaintPacer, WhileTheUserTypesEveryChangeIsPaintedAtOnce) {
    // An interval no test run reaches: a held-back pass would never come in time.
    PacedWindow w(60 * 1000);
    PaintRecord record(w.label);
    w.label->setText(QStringLiteral("held back"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_NE(record.lastPainted, QStringLiteral("held back"));

    w.edit->setFocus();
    QTest::keyClick(w.edit, Qt::Key_A);
    w.label->setText(QStringLiteral("typed"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(record.lastPainted, QStringLiteral("typed"));
    EXPECT_EQ(w.edit->text(), QStringLiteral("a"));
}

TEST(PaintPacer, APassALittleShortOfTheIntervalGoesOut) {
    // The tick that brings the changes is a timer of the same interval, which
    // may fire a little early: its pass is not held back for another interval.
    constexpr int intervalMs = 1000;
    PacedWindow w(intervalMs, 60 * 1000);
    PaintRecord record(w.label);
    const auto shown = [&](const QString& text) {
        w.label->setText(text);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return record.lastPainted == text;
    };
    // The window's first pass is an interval ago: this one goes at once.
    QTest::qSleep(intervalMs);
    ASSERT_TRUE(shown(QStringLiteral("first")));
    QElapsedTimer sincePass;
    sincePass.start();
    QTest::qSleep(intervalMs * 96 / 100);
    EXPECT_TRUE(shown(QStringLiteral("early tick"))) << sincePass.elapsed() << " ms after the pass";

    // Well inside the interval, a pass waits.
    sincePass.restart();
    const bool tooSoonShown = shown(QStringLiteral("too soon"));
    if (sincePass.elapsed() < intervalMs * 8 / 10) {
        EXPECT_FALSE(tooSoonShown);
    }
}

TEST(PaintPacer, AHeldPassGoesOutWithTheFirstEventAfterTheInterval) {
    // A fallback no test run reaches: only the event can bring the pass.
    constexpr int intervalMs = 2000;
    PacedWindow w(intervalMs, 60 * 1000);
    PaintRecord record(w.label);
    w.label->setText(QStringLiteral("held back"));
    QCoreApplication::processEvents();
    QTest::qSleep(intervalMs + 100);
    EXPECT_NE(record.lastPainted, QStringLiteral("held back")) << "nothing has woken the thread yet";

    // Any event will do; here a timer of someone else's.
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired && record.lastPainted == QStringLiteral("held back"); }, 5000))
        << record.lastPainted.toStdString();
}
