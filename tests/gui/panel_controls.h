#pragma once
// The front panel's controls as tests reach them: by their design names (their
// objectName), since the widgets are private to the shell and the pages that
// own them (support/controls.h finds them).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "gui/front_panel/curve_page.h"
#include "gui/front_panel/front_panel_files.h"
#include "gui/front_panel/measurement_chart.h"
#include "gui/front_panel/sequence_grid.h"
#include "gui/front_panel/sequence_page.h"
#include "gui/front_panel/statistics_page.h"
#include "gui/widgets/panel_widgets.h"
#include "support/controls.h"

namespace frontptest {

using psutest::action;
using psutest::control;

// Output line k (0..5) of the manual page.
template <typename Window>
QCheckBox* outputLine(const Window& window, int k) {
    return control<QCheckBox>(window, QStringLiteral("outsgbItem%1").arg(k + 1));
}

// The two grids of the sequence pages.
template <typename Window>
QTableWidget* channelGrid(const Window& window) {
    return control<QTableWidget>(window, QStringLiteral("programsgrid"));
}
template <typename Window>
QTableWidget* curveGrid(const Window& window) {
    return control<QTableWidget>(window, QStringLiteral("vacurvesg"));
}
// The curve's steps: the rows of its grid.
template <typename Window>
int curveStepCount(const Window& window) {
    return curveGrid(window)->rowCount();
}

template <typename Window>
QTabWidget* pageTabs(const Window& window) {
    return control<QTabWidget>(window, QStringLiteral("fncpagect"));
}

template <typename Window>
psu::MeasurementChart* chart(const Window& window) {
    return control<psu::MeasurementChart>(window, QStringLiteral("Chart1"));
}

// The shell's controls that tests look at most, by their design names.
template <typename Window>
psu::CaptionPanel* runStatePanel(const Window& window) {
    return control<psu::CaptionPanel>(window, QStringLiteral("runpan"));
}
template <typename Window>
psu::CaptionPanel* outputIndicator(const Window& window) {
    return control<psu::CaptionPanel>(window, QStringLiteral("outindpan"));
}
template <typename Window>
psu::MenuText* linkStatusLabel(const Window& window) {
    return control<psu::MenuText>(window, QStringLiteral("timerinf"));
}
template <typename Window>
psu::MenuText* dateTimeLabel(const Window& window) {
    return control<psu::MenuText>(window, QStringLiteral("datetimemn"));
}

// One tick of the 100 ms timer ("Timer1") at once, as its timeout runs it.
template <typename Window>
void tick(const Window& window) {
    EXPECT_TRUE(
        QMetaObject::invokeMethod(control<QTimer>(window, QStringLiteral("Timer1")), "timeout", Qt::DirectConnection));
}

// The Output lamp shows the link as lost: its state is unknown.
template <typename Window>
bool linkShownLost(const Window& window) {
    return outputIndicator(window)->caption() == QStringLiteral("Output ?");
}

}  // namespace frontptest
