// What the communication window does: its handlers, WM_PSUCOMF, the queued
// commands and the traffic log.

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>

#include "emnet/clnt_tcp_th.h"
#include "emnet/scpi_text.h"
#include "gui/comm_window.h"
#include "gui/error_report.h"
#include "psuutil/text_bounds.h"

namespace psu {

namespace {
// The log keeps about this many lines; each entry removes at most one.
constexpr int logLineLimit = 70;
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

QString Tpsucomf::hostText() const { return hoste->text(); }

void Tpsucomf::logLine(const QString& message) {
    auto* doc = Memo1->document();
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
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void Tpsucomf::handleMessage(int code, std::intptr_t lParam) {
    guarded(this, [&] {
        auto& link = *ctx_.link;
        switch (code) {
        case comm::connect:
            connectbClick();
            break;
        case comm::uncheckDetailed:
            // Only the check mark: a new client thread starts with detailed logging off anyway.
            logingmi->setChecked(false);
            break;
        case comm::disconnect:
            disconnectbClick();
            break;
        case comm::resetRunSeconds: {
            std::lock_guard<std::mutex> lock(link.exchLock);
            link.th.thRunSeconds = 0;
            break;
        }
        case comm::queueSetpoints:
            sendSetpoints();
            break;
        case comm::queueUout:
            sendUout();
            break;
        case comm::queueProtRead:
            queueCode(cmd::protRead);
            break;
        case comm::logPendingStatus:
            logLine(linkText(link.pendingStatus));
            link.pendingStatus.clear();
            break;
        case comm::showIdentity:
            showIdentity(lParam);
            break;
        case comm::udpReport:
            logLine(linkText(udpLs.udpText()));
            netstb->showMessage(QStringLiteral(" UDP: %1")
                                    .arg(static_cast<uint32_t>(lParam), 8, 16, QLatin1Char('0'))
                                    .toUpper());
            break;
        default:
            break;
        }
    });
}

void Tpsucomf::connectbClick() {
    // A port the resolver would wrap round (70000 dials 4464) is not dialled at all.
    if (const std::string port = porte->text().toStdString(); !tcpPortNumber(port)) {
        logLine(QString::fromStdString(invalidPortText(port)));
        return;
    }
    auto& link = *ctx_.link;
    link.recvTimeout = 2000;
    connectb->setEnabled(false);
    disconnectb->setEnabled(true);
    sendb->setEnabled(true);
    // A thread still named here would never be told to end: tell it now.
    stopClientThread(link);
    startClientThread(ctx_.linkContext(), hoste->text().toStdString(), porte->text().toStdString());
    ctx_.port->post(Wnd::Frontp, frontp::connectionStarted, 2);
    logLine(QStringLiteral("Connect click end"));
}

void Tpsucomf::disconnectbClick() {
    stopClientThread(*ctx_.link);
    ctx_.port->post(Wnd::Frontp, frontp::connectionEnded, 2);
    connectb->setEnabled(true);
    sendb->setEnabled(false);
}

void Tpsucomf::sendbClick() { queueLogged(cmd::sendAndLog, commandBytes(ComboBox1->currentText())); }

// Enter sends even while the Send button is disabled: the command then waits in the mailbox.
bool Tpsucomf::ComboBox1KeyPress(QKeyEvent* key) {
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) sendbClick();
    return false;
}

void Tpsucomf::clearlogmnClick() { Memo1->clear(); }

void Tpsucomf::Memo1DblClick() { Memo1->clear(); }

void Tpsucomf::idn_labClick() { QGuiApplication::clipboard()->setText(linkText(ctx_.dev->psuIdn)); }

void Tpsucomf::pud_labClick() { QGuiApplication::clipboard()->setText(linkText(ctx_.dev->psuPud)); }

void Tpsucomf::MenuItem2Click() { close(); }

void Tpsucomf::logingmiClick() { queueCode(logingmi->isChecked() ? cmd::detailedOn : cmd::detailedOff); }

void Tpsucomf::measautomnClick() {
    const bool automatic = measautomn->isChecked();
    {
        std::lock_guard<std::mutex> lock(ctx_.link->exchLock);
        ctx_.link->measPaused = !automatic;
    }
    queueCode(automatic ? cmd::poll : cmd::idle);
}

void Tpsucomf::highlightumClick() { queueLogged(cmd::sendAndLog, std::string(scpi::highlight)); }

void Tpsucomf::pulsingmiClick() {
    if (pulsingmi->isChecked()) {
        pulsingmi->setText(QString::fromUtf8("½ Pulsating"));
        queueCode(cmd::pulsingOn);
    } else {
        pulsingmi->setText(QString::fromUtf8("¤ Light ON"));
        queueCode(cmd::pulsingOff);
    }
}

void Tpsucomf::MenuItem3Click() { queueCode(cmd::pulseBurst); }

void Tpsucomf::MenuItem5Click() { queueLogged(cmd::sendAndLog, std::string(scpi::interfaces)); }

void Tpsucomf::sendSetpoints() {
    const auto& dev = *ctx_.dev;
    queueLogged(cmd::sendText, setpointCommand(dev.setVolt, dev.setCurr, dev.outputOn));
}

void Tpsucomf::sendUout() {
    auto& link = *ctx_.link;
    const int32_t mask = ctx_.dev->outMask;
    {
        // The polls use the new value at once, before the next exchange copies it.
        std::lock_guard<std::mutex> lock(link.exchLock);
        link.th.thOutMask = mask;
    }
    queueLogged(cmd::sendText, uoutCommand(mask));
}

// Logged when queued, not when sent: a command replaced in the mailbox stays in the log.
void Tpsucomf::queueLogged(int code, const std::string& text) {
    queueCommand(*ctx_.link, code, text);
    logLine(QStringLiteral("SEND> ") + QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void Tpsucomf::queueCode(int code) { queueCommand(*ctx_.link, code); }

void Tpsucomf::showIdentity(std::intptr_t which) {
    const auto& dev = *ctx_.dev;
    // One short line each: a supply's answer may be megabytes long.
    if (which == comm::identityIdn) idn_lab->setText(linkText(boundedLabelText(dev.psuIdn)));
    if (which == comm::identityPud) pud_lab->setText(linkText(boundedLabelText(dev.psuPud)));
}

}  // namespace psu
