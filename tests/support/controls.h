#pragma once
// A window's controls as tests reach them: by their design names (objectName),
// since the widgets are private to the windows and pages that own them. Menu
// items are QActions with design names too.

#include <gtest/gtest.h>

#include <QAction>
#include <QString>

namespace psutest {

// A control (or any child object) by its design name; fails the test when there
// is none of that type. window: a pointer to the window, plain or owning.
template <typename T, typename Window>
T* control(const Window& window, const QString& name) {
    T* found = window->template findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// A menu item by its design name ("readtimingmn", "logingmi", ...).
template <typename Window>
QAction* action(const Window& window, const char* name) {
    return control<QAction>(window, QString::fromLatin1(name));
}

}  // namespace psutest
