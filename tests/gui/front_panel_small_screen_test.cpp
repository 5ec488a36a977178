// The front panel on screens smaller than its design: the window fits the room,
// the status line stays in view, and every control can be scrolled to.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>

#include "front_panel_fixture.h"
#include "gui/widgets/window_placement.h"

using frontptest::FrontpTest;

TEST(FittedSize, DesignWhereItFitsElseTheRoomWithAScrollBar) {
    const struct {
        QSize content, room, fitted;
    } cases[] = {
        {{491, 713}, {1920, 1000}, {491, 713}},      // room enough: the design
        {{491, 713}, {491, 713}, {491, 713}},        // exactly
        {{491, 713}, {1366, 690}, {491 + 15, 690}},  // short: a vertical bar beside
        {{491, 713}, {960, 470}, {491 + 15, 470}},   // 1920x1080 at 2x
        {{491, 713}, {400, 800}, {400, 713 + 15}},   // narrow: a horizontal bar below
        {{491, 713}, {400, 720}, {400, 720}},        // narrow, and the bar below makes it short
        {{491, 713}, {300, 300}, {300, 300}},        // both
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.room.width() << "x" << c.room.height());
        EXPECT_EQ(psu::fittedSize(c.content, c.room, 15), c.fitted);
    }
}

namespace {

// The room a window manager's title bar leaves on the screen sizes the issue
// was seen at (1366x768, and 1920x1080 at twice the scale).
struct Screen {
    const char* name;
    QSize room;
};
constexpr int titleBar = 30;
const Screen smallScreens[] = {
    {"1366x768", {1366, 768 - titleBar}},
    {"1920x1080 at 2x", {960, 540 - titleBar}},
};

// Widgets that take the keyboard or a click, on the page that shows them.
QList<QWidget*> controls(QWidget* client) {
    QList<QWidget*> out;
    for (QWidget* c : client->findChildren<QWidget*>())
        if (c->isVisibleTo(client) && c->focusPolicy() != Qt::NoFocus && !c->objectName().isEmpty() &&
            !c->objectName().startsWith(QLatin1String("qt_")))
            out << c;
    return out;
}

}  // namespace

TEST_F(FrontpTest, OnASmallScreenTheWindowFitsAndEveryControlCanBeScrolledTo) {
    auto* scroll = w->findChild<QScrollArea*>(QStringLiteral("clientscroll"));
    ASSERT_NE(scroll, nullptr);
    QWidget* client = scroll->widget();
    ASSERT_NE(client, nullptr);
    const QSize design = w->size();
    auto* tabs = frontptest::pageTabs(w);

    for (const Screen& s : smallScreens) {
        SCOPED_TRACE(s.name);
        w->fitInto(s.room);
        QCoreApplication::processEvents();
        // The window stays fixed, within the room, and keeps the client's design.
        EXPECT_LE(w->width(), s.room.width());
        EXPECT_LE(w->height(), s.room.height());
        EXPECT_EQ(w->minimumSize(), w->maximumSize());
        EXPECT_EQ(client->size(), QSize(491, 736 - 23));
        // Menu and status line lie whole inside the window.
        EXPECT_TRUE(w->rect().contains(w->menuBar()->geometry())) << w->menuBar()->geometry().bottom();
        EXPECT_TRUE(w->rect().contains(w->statusBar()->geometry())) << w->statusBar()->geometry().bottom();
        EXPECT_TRUE(w->statusBar()->isVisible());
        EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
        // As wide as the design (with its scroll bar) where the screen allows.
        if (s.room.width() >= design.width() + scroll->verticalScrollBar()->width()) {
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        }

        // Each control on each page can be scrolled whole into view.
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            QCoreApplication::processEvents();
            const QList<QWidget*> reachable = controls(client);
            ASSERT_GT(reachable.size(), 3) << page;
            for (QWidget* c : reachable) {
                // Scrolled as far as the scroll bars go towards its top left corner.
                const QPoint at = c->mapTo(client, QPoint(0, 0));
                scroll->verticalScrollBar()->setValue(at.y());
                scroll->horizontalScrollBar()->setValue(at.x());
                const QRect inViewport(c->mapTo(scroll->viewport(), QPoint(0, 0)), c->size());
                // A control larger than the view shows its top left part.
                const QRect wanted = inViewport.intersected(QRect(inViewport.topLeft(), scroll->viewport()->size()));
                EXPECT_TRUE(scroll->viewport()->rect().contains(wanted))
                    << c->objectName().toStdString() << " on page " << page << " at " << inViewport.y();
            }
        }
        tabs->setCurrentIndex(0);
    }

    // With the keyboard alone: Tab from the current bar down into the pages
    // scrolls the control it reaches into view.
    w->fitInto(smallScreens[1].room);
    QCoreApplication::processEvents();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    scroll->verticalScrollBar()->setValue(0);
    frontptest::control<QScrollBar>(w, QStringLiteral("ampssb"))->setFocus();
    QWidget* page = tabs->currentWidget();
    for (int press = 0; press < 10 && !page->isAncestorOf(QApplication::focusWidget()); ++press)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* reached = QApplication::focusWidget();
    ASSERT_TRUE(page->isAncestorOf(reached)) << (reached ? reached->objectName().toStdString() : "nothing");
    const QRect inViewport(reached->mapTo(scroll->viewport(), QPoint(0, 0)), reached->size());
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(scroll->viewport()->rect().intersects(inViewport)) << reached->objectName().toStdString();

    // A screen with room again: the design, with nothing to scroll.
    w->fitInto(QSize(1920, 1080 - titleBar));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->size(), design);
    EXPECT_EQ(w->centralWidget()->size(), QSize(491, 736 - 23));
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
}
