#include "app/unattended.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <chrono>

#include "gui/comm_window.h"
#include "gui/front_panel_window.h"
#include "gui/qt_message_port.h"

namespace psu {

UnattendedHooks UnattendedHooks::fromEnvironment(const QProcessEnvironment& env) {
    UnattendedHooks hooks;
    const QString ready = env.value(QStringLiteral("ZARNPSU_REPORT_READY"));
    if (ready == QLatin1String("1"))
        hooks.reportReady = true;
    else if (!ready.isEmpty())
        hooks.problems << QStringLiteral("ZARNPSU_REPORT_READY must be 1, not \"%1\": ignored").arg(ready);

    if (env.contains(QStringLiteral("ZARNPSU_EXIT_AFTER_MS"))) {
        const QString text = env.value(QStringLiteral("ZARNPSU_EXIT_AFTER_MS"));
        bool ok = false;
        const int ms = text.toInt(&ok);
        if (ok && ms >= 0)
            hooks.exitAfterMs = ms;
        else
            hooks.problems << QStringLiteral("ZARNPSU_EXIT_AFTER_MS must be a whole number of ms, not \"%1\": ignored")
                                  .arg(text);
    }
    hooks.screenshotDir = env.value(QStringLiteral("ZARNPSU_SCREENSHOTS"));
    if (!hooks.screenshotDir.isEmpty() && !hooks.exitAfterMs)
        hooks.problems << QStringLiteral("ZARNPSU_SCREENSHOTS is taken just before the close of ZARNPSU_EXIT_AFTER_MS, "
                                         "which is not set: no screenshots");
    return hooks;
}

QString readyLine() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return QStringLiteral("zarnpsu ready %1").arg(ms);
}

QString saveScreenshots(FrontPanelWindow& frontPanel, CommWindow& comm, const QString& dir) {
    if (!QDir().mkpath(dir)) return QStringLiteral("cannot create the folder ") + dir;
    comm.show();
    // The layout and the first paint of the window just shown.
    QCoreApplication::processEvents();
    const QDir folder(dir);
    const struct {
        QWidget* window;
        const char* name;
    } shots[] = {{&frontPanel, "frontp.png"}, {&comm, "comm.png"}};
    for (const auto& shot : shots) {
        const QString path = folder.filePath(QString::fromLatin1(shot.name));
        if (!shot.window->grab().save(path, "PNG")) return QStringLiteral("cannot write ") + path;
    }
    return {};
}

FirstPollWatcher::FirstPollWatcher(QtMessagePort& port, FrontPanelWindow& frontPanel, std::function<void()> onFirstPoll)
    : port_(port), frontPanel_(&frontPanel), onFirstPoll_(std::move(onFirstPoll)) {
    port_.setReceiver(WindowId::FrontPanel, this);
}

FirstPollWatcher::~FirstPollWatcher() { stepAside(); }

void FirstPollWatcher::stepAside() {
    // A front panel that has gone has cleared nothing: its handle was this one.
    if (port_.receiver(WindowId::FrontPanel) == this) port_.setReceiver(WindowId::FrontPanel, frontPanel_.data());
}

void FirstPollWatcher::handleMessage(int code, std::intptr_t lParam) {
    if (!frontPanel_) return;
    frontPanel_->handleMessage(code, lParam);
    if (fired_ || (code != panel::pollDone && code != panel::measurementReport)) return;
    fired_ = true;
    stepAside();
    // Not inside the message handler: what runs may pause and handle messages itself.
    QTimer::singleShot(0, frontPanel_.data(), onFirstPoll_);
}

}  // namespace psu
