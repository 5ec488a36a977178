#pragma once
// The front panel's controls as tests reach them: by their design names (their
// objectName), since the widgets are private to the pages that own them.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QObject>
#include <QString>
#include <QTableWidget>

namespace frontptest {

// A control by its design name; fails the test when there is none of that type.
// window: a pointer to the front panel, plain or owning.
template <typename T, typename Window>
T* control(const Window& window, const QString& name) {
    T* found = window->template findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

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

}  // namespace frontptest
