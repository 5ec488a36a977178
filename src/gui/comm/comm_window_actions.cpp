// What the communication window does: its handlers, WM_PSUCOMF, the queued
// commands and the traffic log.

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "link/supply_client_thread.h"
#include "link/scpi_text.h"
#include "files/connection_settings.h"
#include "files/ini_file.h"
#include "gui/comm/comm_window.h"
#include "gui/widgets/error_report.h"
#include "gui/telemetry_hooks.h"
#include "util/text_bounds.h"

namespace psu {

namespace {
// The log keeps about this many lines; each entry removes at most one.
constexpr int logLineLimit = 70;

// The log's line of the set-point command that may still wait in the queue
// carries this as its block state: a newer set-point command replaces the
// waiting one, which never goes out, and then its line leaves the log.
constexpr int waitingSetpointMark = 1;
constexpr int noMark = -1;

// The address and port of an accepted supply are what the next start offers.
// Without a configuration folder (a test's window) nothing is kept.
void rememberConnection(const AppContext& ctx, CommWindow& window) {
    if (ctx.configFolder.isEmpty()) return;
    try {
        writeConnectionSettings(
            ctx.configFolder + QLatin1String(configFileName),
            {QString::fromStdString(ctx.link->supplyHost), ctx.link->supplyPort.load(), std::nullopt});
    } catch (const FileError& e) {
        // The connection itself is fine; a message box would only be in the way.
        window.logLine(QStringLiteral("Connection not remembered: ") + e.message());
    }
}
}  // namespace

QString logEntry(const QString& message) {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd-hhmmss ")) + message;
}

QString linkText(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string commandBytes(const QString& text) { return text.toLatin1().toStdString(); }

QString CommWindow::hostText() const { return hostEdit->text(); }

QString CommWindow::fieldsAddressText() const { return hostEdit->text() + QLatin1Char(':') + portEdit->text(); }

void CommWindow::logLine(const QString& message) {
    if (ctx_.commLogEntries) ctx_.commLogEntries(message);
    auto* doc = logView->document();
    const int lines = doc->isEmpty() ? 0 : doc->blockCount();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    if (lines > logLineLimit) {
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.movePosition(QTextCursor::End);
    // Joined status lines (CR LF inside) become several lines under one time stamp.
    if (!doc->isEmpty()) cursor.insertBlock();
    cursor.insertText(logEntry(message));
    cursor.endEditBlock();
    logView->verticalScrollBar()->setValue(logView->verticalScrollBar()->maximum());
}

void CommWindow::handleMessage(int code, std::intptr_t lParam) {
    guarded(this, [&] {
        auto& link = *ctx_.link;
        switch (code) {
        case comm::connect:
            onConnect();
            break;
        case comm::uncheckDetailed:
            // Only the check mark: a new client thread starts with detailed logging off anyway.
            detailedLoggingAction->setChecked(false);
            break;
        case comm::disconnect:
            onDisconnect();
            break;
        case comm::resetRunSeconds:
            link.resetRunSecondsCounter();
            break;
        case comm::queueSetpoints:
            sendSetpoints();
            break;
        case comm::queueUout:
            sendUout();
            break;
        case comm::queueProtRead:
            queueCode(mailbox::protRead);
            break;
        case comm::logPendingStatus:
            logLine(linkText(link.pendingStatus));
            link.pendingStatus.clear();
            break;
        case comm::showIdentity:
            showIdentity(lParam);
            break;
        case comm::supplyAccepted:
            // Only the current connection counts, not one that is still ending.
            if (reinterpret_cast<std::intptr_t>(link.clientThread.get()) != lParam) break;
            // The supply a run is on from now: a reconnect during the run must find it again.
            link.acceptedIdentity = ctx_.dev->identity;
            // Copies for the run journal: the host is this thread's to read.
            ctx_.session->setConnection(QString::fromStdString(link.supplyHost), link.supplyPort.load(),
                                        link.acceptedIdentity);
            rememberConnection(ctx_, *this);
            telemetrySupplyAccepted(ctx_);
            break;
        case comm::linkLost:
        case comm::linkLostEnding:
            onLinkLost(lParam, code == comm::linkLostEnding);
            break;
        case comm::linkRestored:
            onLinkRestored(lParam);
            break;
        case comm::supplyRefused:
            onSupplyRefused(*reinterpret_cast<const comm::ThreadText*>(lParam));
            break;
        case comm::supplyMismatch:
            onSupplyMismatch(*reinterpret_cast<const comm::ThreadText*>(lParam));
            break;
        case comm::settingsReadBack:
            onSettingsReadBack(*reinterpret_cast<const comm::ThreadText*>(lParam));
            break;
        case comm::udpReport:
            logLine(linkText(listener_.udpText()));
            commStatusBar->showMessage(
                QStringLiteral(" UDP: %1").arg(static_cast<uint32_t>(lParam), 8, 16, QLatin1Char('0')).toUpper());
            break;
        default:
            break;
        }
    });
}

void CommWindow::onConnect() { connectWith(HandshakeKind::fresh()); }

void CommWindow::resumeConnection(const QString& host, int port, const std::string& identity) {
    hostEdit->setText(host);
    portEdit->setText(QString::number(port));
    // The run's supply: a reconnect during the run looks for it too.
    ctx_.link->acceptedIdentity = identity;
    logLine(QStringLiteral("Resuming the run on ") + linkText(identity));
    connectWith(HandshakeKind::resuming(identity));
}

void CommWindow::connectWith(HandshakeKind kind) {
    // A port the resolver would wrap round (70000 dials 4464) is not dialled at all.
    if (const std::string port = portEdit->text().toStdString(); !tcpPortNumber(port)) {
        logLine(QString::fromStdString(invalidPortText(port)));
        return;
    }
    auto& link = *ctx_.link;
    link.receiveTimeoutMs = 2000;
    policy_.userConnected();
    connectButton->setEnabled(false);
    disconnectButton->setEnabled(true);
    sendButton->setEnabled(true);
    // A thread still named here would never be told to end: tell it now.
    stopClientThread(link);
    startClientThread(ctx_.linkContext(), hostEdit->text().toStdString(), portEdit->text().toStdString(),
                      std::move(kind));
    ctx_.port->post(WindowId::FrontPanel, panel::connectionStarted, 2);
    logLine(QStringLiteral("Connect click end"));
}

void CommWindow::onDisconnect() {
    // The user's Disconnect, the close and a refused supply: no reconnect after any of them.
    policy_.stop();
    stopClientThread(*ctx_.link);
    ctx_.port->post(WindowId::FrontPanel, panel::connectionEnded, 2);
    connectButton->setEnabled(true);
    sendButton->setEnabled(false);
}

void CommWindow::onSend() { queueLogged(mailbox::sendAndLog, commandBytes(commandBox->currentText())); }

void CommWindow::onCommandBoxEnter() {
    QAbstractItemView* popup = commandCompleter->popup();
    if (popup->isVisible()) {
        const QModelIndex highlighted = popup->currentIndex();
        popup->hide();
        if (highlighted.isValid()) onCompletionAccepted(highlighted.data().toString());
    }
    onSend();
}

void CommWindow::offerCompletions(const QString& typed) {
    QAbstractItemView* popup = commandCompleter->popup();
    if (typed.isEmpty()) {
        popup->hide();
        return;
    }
    commandCompleter->setCompletionPrefix(typed);
    if (commandCompleter->completionCount() == 0) {
        popup->hide();
        return;
    }
    commandCompleter->complete();
    // Nothing highlighted: Enter sends what was typed until an item is chosen.
    popup->setCurrentIndex(QModelIndex());
}

void CommWindow::onCompletionAccepted(const QString& item) { commandBox->lineEdit()->setText(item); }

void CommWindow::onClearLog() { logView->clear(); }

void CommWindow::onLogDoubleClicked() { logView->clear(); }

void CommWindow::onIdentityLabelClicked() { QGuiApplication::clipboard()->setText(linkText(ctx_.dev->identity)); }

void CommWindow::onUserDataLabelClicked() { QGuiApplication::clipboard()->setText(linkText(ctx_.dev->userData)); }

void CommWindow::onCloseWindow() { close(); }

void CommWindow::onDetailedLogging() {
    queueCode(detailedLoggingAction->isChecked() ? mailbox::detailedOn : mailbox::detailedOff);
}

void CommWindow::onMeasureAutomatic() {
    const bool automatic = measureAutomaticAction->isChecked();
    ctx_.link->setMeasurementPaused(!automatic);
    queueCode(automatic ? mailbox::poll : mailbox::idle);
}

void CommWindow::onHighlightUnit() { queueLogged(mailbox::sendAndLog, std::string(scpi::highlight)); }

void CommWindow::onPulses() {
    if (pulsesAction->isChecked()) {
        pulsesAction->setText(QString::fromUtf8("½ Pulsating"));
        queueCode(mailbox::pulsingOn);
    } else {
        pulsesAction->setText(QString::fromUtf8("¤ Light ON"));
        queueCode(mailbox::pulsingOff);
    }
}

void CommWindow::onGeneratePulses() { queueCode(mailbox::pulseBurst); }

void CommWindow::onGetInterfaces() { queueLogged(mailbox::sendAndLog, std::string(scpi::interfaces)); }

void CommWindow::sendSetpoints() { ctx_.session->sendSetpoints(); }

void CommWindow::logSetpointCommand(const QString& command, QueueOutcome outcome) {
    const std::string text = command.toStdString();
    settleWaitingSetpointEntry(outcome);
    logQueued(mailbox::sendText, text, outcome);
    if (outcome != QueueOutcome::refused) logView->document()->lastBlock().setUserState(waitingSetpointMark);
}

void CommWindow::settleWaitingSetpointEntry(QueueOutcome outcome) {
    QTextDocument* doc = logView->document();
    QTextBlock entry = doc->lastBlock();
    while (entry.isValid() && entry.userState() != waitingSetpointMark) entry = entry.previous();
    // Cleared or trimmed off the log already.
    if (!entry.isValid()) return;
    // Otherwise the command it names was taken by the link, or there was none
    // to replace: the entry stays, and is no longer the waiting one.
    if (outcome != QueueOutcome::replaced) {
        entry.setUserState(noMark);
        return;
    }
    // The entry with one line break, the one after it or, as the last line, before it.
    QTextCursor cursor(doc);
    if (entry.next().isValid()) {
        cursor.setPosition(entry.position());
        cursor.setPosition(entry.next().position(), QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(entry.previous().isValid() ? entry.position() - 1 : entry.position());
        cursor.setPosition(entry.position() + entry.length() - 1, QTextCursor::KeepAnchor);
    }
    const int at = cursor.selectionStart();
    cursor.removeSelectedText();
    // The block that took the removed one's place (or an emptied log's only
    // one) may have kept its state.
    doc->findBlock(at).setUserState(noMark);
}

void CommWindow::sendUout() {
    auto& link = *ctx_.link;
    const int32_t mask = link.snapshot().outputMask;
    link.setPolledOutputMask(mask);
    queueLogged(mailbox::sendText, uoutCommand(mask));
}

void CommWindow::queueLogged(int code, const std::string& text) {
    logQueued(code, text, ctx_.link->queueCommand(code, text));
}

// Logged when queued: the log shows what the link will send, in the order it
// is given. A full queue refuses the command, and says so.
void CommWindow::logQueued(int code, const std::string& text, QueueOutcome outcome) {
    if (outcome == QueueOutcome::refused) {
        const std::string refused = queueFullText(code, text);
        logLine(QString::fromLatin1(refused.data(), static_cast<qsizetype>(refused.size())));
        return;
    }
    logLine(QStringLiteral("SEND> ") + QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void CommWindow::queueCode(int code) {
    if (ctx_.link->queueCommand(code) == QueueOutcome::refused)
        logLine(QString::fromStdString(queueFullText(code, {})));
}

void CommWindow::showIdentity(std::intptr_t which) {
    const auto& dev = *ctx_.dev;
    // One short line each: a supply's answer may be megabytes long.
    if (which == comm::identityIdn) identityLabel->setText(linkText(boundedLabelText(dev.identity)));
    if (which == comm::identityPud) userDataLabel->setText(linkText(boundedLabelText(dev.userData)));
}

}  // namespace psu
