#pragma once
// The program's one general error report: a message box with the error's text.
// Handlers run their work through guarded() so no exception crosses the event loop.

#include <QString>
#include <exception>
#include <functional>

class QWidget;

namespace psu {

void showErrorReport(QWidget* parent, const QString& text);

// Runs fn; an exception ends it and is shown by the general error report.
// Returns false when fn ended with an error.
bool guarded(QWidget* parent, const std::function<void()>& fn);

// While set, the report is handed here instead of a modal box (tests).
void setErrorReportSink(std::function<void(const QString&)> sink);

}  // namespace psu
