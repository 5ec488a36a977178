// What the communication window does: its handlers, what the session says,
// the queued commands and the traffic log.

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
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "gui/comm/comm_window.h"
#include "link/scpi_text.h"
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
}  // namespace

QString logEntry(const QString& message) {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd-hhmmss ")) + message;
}

std::string commandBytes(const QString& text) { return text.toLatin1().toStdString(); }

void CommWindow::logLine(const QString& message) {
    auto* doc = logView_->document();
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
    logView_->verticalScrollBar()->setValue(logView_->verticalScrollBar()->maximum());
}

void CommWindow::setAddressFields(const QString& host, const QString& port) {
    if (!host.isEmpty()) hostEdit_->setText(host);
    if (!port.isEmpty()) portEdit_->setText(port);
}

void CommWindow::onConnect() {
    if (ctx_.session->connectTo(hostEdit_->text(), portEdit_->text())) showConnection(true);
}

void CommWindow::onDisconnect() {
    ctx_.session->disconnectSupply();
    showConnection(false);
}

void CommWindow::showConnection(bool connected) {
    connectButton_->setEnabled(!connected);
    sendButton_->setEnabled(connected);
    // Disconnect stays enabled once connected: a further one only repeats this.
    if (connected) disconnectButton_->setEnabled(true);
}

void CommWindow::showDetailedLoggingOff() { detailedLoggingAction_->setChecked(false); }

void CommWindow::onUdpReport(uint32_t number) {
    const QString text = linkText(listener_.udpText());
    logLine(text);
    commStatusBar_->showMessage(QStringLiteral(" UDP: %1").arg(number, 8, 16, QLatin1Char('0')).toUpper());
    emit udpReportShown(text);
}

void CommWindow::onSend() { ctx_.session->sendLine(commandBytes(commandBox_->currentText())); }

void CommWindow::onCommandBoxEnter() {
    QAbstractItemView* popup = commandCompleter_->popup();
    if (popup->isVisible()) {
        const QModelIndex highlighted = popup->currentIndex();
        popup->hide();
        if (highlighted.isValid()) onCompletionAccepted(highlighted.data().toString());
    }
    onSend();
}

void CommWindow::offerCompletions(const QString& typed) {
    QAbstractItemView* popup = commandCompleter_->popup();
    if (typed.isEmpty()) {
        popup->hide();
        return;
    }
    commandCompleter_->setCompletionPrefix(typed);
    if (commandCompleter_->completionCount() == 0) {
        popup->hide();
        return;
    }
    commandCompleter_->complete();
    // Nothing highlighted: Enter sends what was typed until an item is chosen.
    popup->setCurrentIndex(QModelIndex());
}

void CommWindow::onCompletionAccepted(const QString& item) { commandBox_->lineEdit()->setText(item); }

void CommWindow::onClearLog() { logView_->clear(); }

void CommWindow::onLogDoubleClicked() { logView_->clear(); }

void CommWindow::onIdentityLabelClicked() { QGuiApplication::clipboard()->setText(linkText(ctx_.dev->identity())); }

void CommWindow::onUserDataLabelClicked() { QGuiApplication::clipboard()->setText(linkText(ctx_.dev->userData())); }

void CommWindow::onCloseWindow() { close(); }

void CommWindow::onDetailedLogging() { ctx_.session->setDetailedLogging(detailedLoggingAction_->isChecked()); }

void CommWindow::onMeasureAutomatic() { ctx_.session->setMeasureAutomatic(measureAutomaticAction_->isChecked()); }

void CommWindow::onHighlightUnit() { ctx_.session->sendLine(std::string(scpi::highlight)); }

void CommWindow::onPulses() {
    const bool on = pulsesAction_->isChecked();
    pulsesAction_->setText(on ? QString::fromUtf8("½ Pulsating") : QString::fromUtf8("¤ Light ON"));
    ctx_.session->setPulsing(on);
}

void CommWindow::onGeneratePulses() { ctx_.session->generatePulses(); }

void CommWindow::onGetInterfaces() { ctx_.session->sendLine(std::string(scpi::interfaces)); }

void CommWindow::logSetpointCommand(const QString& command, QueueOutcome outcome) {
    settleWaitingSetpointEntry(outcome);
    logQueued(mailbox::sendText, command, outcome);
    if (outcome != QueueOutcome::refused) logView_->document()->lastBlock().setUserState(waitingSetpointMark);
}

void CommWindow::settleWaitingSetpointEntry(QueueOutcome outcome) {
    QTextDocument* doc = logView_->document();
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

// Logged when queued: the log shows what the link will send, in the order it
// is given. A full queue refuses the command, and says so. Commands that carry
// no text are named only when they are refused.
void CommWindow::logQueued(int code, const QString& text, QueueOutcome outcome) {
    const std::string bytes = text.toLatin1().toStdString();
    if (outcome == QueueOutcome::refused) {
        const std::string refused = queueFullText(code, bytes);
        logLine(QString::fromLatin1(refused.data(), static_cast<qsizetype>(refused.size())));
        return;
    }
    if (code == mailbox::sendText || code == mailbox::sendAndLog) logLine(QStringLiteral("SEND> ") + text);
}

void CommWindow::showIdentity(IdentityField field) {
    const auto& dev = *ctx_.dev;
    // One short line each: a supply's answer may be megabytes long.
    if (field == IdentityField::identity) identityLabel_->setText(linkText(boundedLabelText(dev.identity())));
    if (field == IdentityField::userData) userDataLabel_->setText(linkText(boundedLabelText(dev.userData())));
}

}  // namespace psu
