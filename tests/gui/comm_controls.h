#pragma once
// The communication window's controls as tests reach them: by their design
// names (their objectName), since the widgets are private to the window.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "support/controls.h"

namespace commtest {

using psutest::action;
using psutest::control;

// The controls that tests use most. window: a pointer to the communication window.
template <typename Window>
QLineEdit* hostEdit(const Window& window) {
    return control<QLineEdit>(window, QStringLiteral("hoste"));
}
template <typename Window>
QLineEdit* portEdit(const Window& window) {
    return control<QLineEdit>(window, QStringLiteral("porte"));
}
template <typename Window>
QPushButton* connectButton(const Window& window) {
    return control<QPushButton>(window, QStringLiteral("connectb"));
}
template <typename Window>
QPushButton* disconnectButton(const Window& window) {
    return control<QPushButton>(window, QStringLiteral("disconnectb"));
}
template <typename Window>
QPushButton* sendButton(const Window& window) {
    return control<QPushButton>(window, QStringLiteral("sendb"));
}
template <typename Window>
QComboBox* commandBox(const Window& window) {
    return control<QComboBox>(window, QStringLiteral("ComboBox1"));
}
template <typename Window>
QLabel* identityLabel(const Window& window) {
    return control<QLabel>(window, QStringLiteral("idn_lab"));
}
template <typename Window>
QLabel* userDataLabel(const Window& window) {
    return control<QLabel>(window, QStringLiteral("pud_lab"));
}
template <typename Window>
QPlainTextEdit* logView(const Window& window) {
    return control<QPlainTextEdit>(window, QStringLiteral("Memo1"));
}

}  // namespace commtest
