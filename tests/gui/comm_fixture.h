#pragma once
// The communication window on its own, with a record of what the session says of
// the connection (the front panel's part). The UDP listener binds a port the
// system chooses.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "gui/app_context.h"
#include "gui/comm/comm_window.h"
#include "comm_controls.h"
#include "support/sim_process.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace psutest {

// "yymmdd-hhnnss " in front of every log line that starts an entry.
inline const QRegularExpression& stampPattern() {
    static const QRegularExpression re(QStringLiteral("^\\d{6}-\\d{6} "));
    return re;
}

class CommWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(ctx.session.get(), &psu::SupplySession::connectionChanged, ctx.session.get(),
                         [this](bool connected) { connectionSaid.push_back(connected); });
        w = std::make_unique<psu::CommWindow>(ctx, 0);
    }

    void TearDown() override {
        disconnectAndWait();
        w.reset();
    }

    // No client thread may outlive its test.
    void disconnectAndWait() {
        if (w) ctx.session->disconnectSupply();
        EXPECT_TRUE(ctx.link->waitForThreads(std::chrono::seconds(20), [] { QCoreApplication::processEvents(); }));
    }

    void connectTo(const SimProcess& sim) {
        commtest::hostEdit(w)->setText("127.0.0.1");
        commtest::portEdit(w)->setText(QString::fromStdString(sim.portText()));
        QTest::mouseClick(commtest::connectButton(w), Qt::LeftButton);
    }

    QStringList logLines() const {
        const QString text = commtest::logView(w)->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    // The log lines without their time stamps (continuation lines have none).
    QStringList messages() const {
        QStringList out;
        for (QString line : logLines()) out << line.remove(stampPattern());
        return out;
    }

    bool waitForMessage(const QString& message, int ms = 10000) {
        return QTest::qWaitFor([&] { return messages().contains(message); }, ms);
    }

    bool waitForMessageMatching(const QRegularExpression& re, int ms = 10000) {
        return QTest::qWaitFor(
            [&] {
                for (const auto& m : messages())
                    if (re.match(m).hasMatch()) return true;
                return false;
            },
            ms);
    }

    // The record is read while the window thread keeps handling messages: the
    // client thread waits for it in every status line.
    bool waitForRecord(const SimProcess& sim, const std::function<bool(const std::vector<std::string>&)>& pred,
                       int ms = 10000) {
        return QTest::qWaitFor([&] { return pred(sim.lines()); }, ms);
    }
    bool waitForLine(const SimProcess& sim, const std::string& line, int ms = 10000) {
        return waitForRecord(
            sim,
            [&](const std::vector<std::string>& lines) {
                return std::find(lines.begin(), lines.end(), line) != lines.end();
            },
            ms);
    }

    // What the session said of the connection, in order: true started, false ended.
    const std::vector<bool>& connectionReports() const { return connectionSaid; }

    std::pair<int, std::string> mailbox() {
        const psu::LinkState::Mailbox slot = ctx.link->readMailbox();
        return {slot.code, slot.text};
    }

    // Every command waiting in the queue, oldest first, as (code, text).
    std::vector<std::pair<int, std::string>> queued() {
        std::vector<std::pair<int, std::string>> out;
        for (const psu::QueuedCommand& c : ctx.link->readMailbox().queue) out.emplace_back(c.code, c.text);
        return out;
    }
    // Takes every waiting command, as a client thread would.
    void drainQueue() {
        int32_t code = 0;
        std::string text;
        while (!ctx.link->readMailbox().queue.empty()) ctx.link->takeCommand(code, text);
    }

    psu::AppContext ctx;
    std::vector<bool> connectionSaid;
    std::unique_ptr<psu::CommWindow> w;
};

}  // namespace psutest
