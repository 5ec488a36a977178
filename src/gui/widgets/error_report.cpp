/*
 * Runs work behind a catch-all and turns what it throws into one report. guarded passes the
 * error's text to showErrorReport, which hands it to the sink if one is set and otherwise blocks
 * in a modal box until the user closes it.
 */
#include "gui/widgets/error_report.h"

#include <QMessageBox>

namespace psu {

namespace {
// Set only by tests, before any window exists.
std::function<void(const QString&)>& sinkSlot() {
    static std::function<void(const QString&)> sink;
    return sink;
}
}  // namespace

// An empty function brings the message box back.
void setErrorReportSink(std::function<void(const QString&)> sink) { sinkSlot() = std::move(sink); }

void showErrorReport(QWidget* parent, const QString& text) {
    if (sinkSlot()) {
        sinkSlot()(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool guarded(QWidget* parent, const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        showErrorReport(parent, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showErrorReport(parent, QStringLiteral("Unknown error"));
    }
    return false;
}

}  // namespace psu
