/*
 * Translates the link's state and its log entries into sentences for the front panel. One half
 * words the wait for a reconnect from the policy's state and the current time. The other half,
 * entered through connectFailureText, recognises entries by their exact wording, takes the error
 * number out where there is one, and picks a sentence for it. Changing the wording of a log entry
 * where it is produced therefore needs the same change here.
 */
#include "session/connection_texts.h"

#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <system_error>

#include "link/reconnect_policy.h"
#include "link/supply_client_thread.h"
#include "util/duration.h"

namespace psu {

// Returns an empty string when no try is running or scheduled; linkLostText relies on that to
// leave out its second part.
QString reconnectingText(const ReconnectPolicy& policy, int64_t now) {
    if (policy.state() == ReconnectPolicy::State::trying)
        return QStringLiteral("Reconnecting: try %1 under way").arg(policy.attempt());
    const std::optional<int64_t> at = policy.nextAttemptAt();
    if (policy.state() != ReconnectPolicy::State::waiting || !at) return {};
    // Whole seconds up: the count reaches 1 s, and the try follows within it.
    const int64_t seconds = std::max<int64_t>(1, (*at - now + 999) / 1000);
    // With 3000 ms left this says 3 s, with 3001 ms 4 s; a try that is already due still says 1 s.
    return QStringLiteral("Reconnecting: next try in %1 s").arg(seconds);
}

QString linkLostText(int64_t lostMs, const QString& reconnecting) {
    // Rounded down, unlike the countdown to the next try: 12999 ms count as 12 s.
    QString text = QStringLiteral("Link lost for ") +
                   QString::fromStdString(formatDurationShort(static_cast<int32_t>(lostMs / 1000)));
    if (!reconnecting.isEmpty()) text += QStringLiteral("  -  ") + reconnecting;
    return text;
}

namespace {

QString hostPort(const QString& host, int port) { return host + QLatin1Char(':') + QString::number(port); }

// "Connection error:" and a number, as the link logs a failed connect; or the
// reconnect's reason "connection error <number> <text>".
QString connectErrorText(int number, const QString& systemText, const QString& host, int port) {
    // Negative numbers come from the name lookup and are no errno values, so they are sorted out
    // before the switch.
    if (number < 0) return QStringLiteral("Unknown host %1: %2").arg(host, systemText);
    switch (number) {
    case ECONNREFUSED:
        return QStringLiteral("Connection refused by %1").arg(hostPort(host, port));
    case ETIMEDOUT:
        return QStringLiteral("No answer from %1 within %2 s (connection timed out)")
            .arg(hostPort(host, port))
            .arg(SupplyClientThread::connectTimeout.count() / 1000);
    case EHOSTUNREACH:
        return QStringLiteral("No route to host %1").arg(host);
    case ENETUNREACH:
        return QStringLiteral("No route to the network of %1 (network unreachable)").arg(host);
    default:
        return QStringLiteral("Could not connect to %1: %2 (error %3)")
            .arg(hostPort(host, port), systemText)
            .arg(number);
    }
}

// The number and the text after it ("111", "-2 Name or service not known").
std::optional<QString> connectErrorFrom(const QString& rest, const QString& host, int port) {
    // "-2 Name or service not known" splits at its first blank into -2 and the text. "111" has no
    // blank, so the whole of it is the number and the text stays empty.
    const QString trimmed = rest.trimmed();
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    bool ok = false;
    const int number = trimmed.left(blank < 0 ? trimmed.size() : blank).toInt(&ok);
    if (!ok) return std::nullopt;
    QString text = blank < 0 ? QString() : trimmed.mid(blank + 1);
    // An entry with a bare number gets the system's own message for it.
    if (text.isEmpty()) text = QString::fromStdString(std::system_category().message(number));
    return connectErrorText(number, text, host, port);
}

}  // namespace

// Tests the known entries one after another, mostly by prefix. The text behind the prefix is
// carried into the sentence, so details the link logged are kept.
std::optional<QString> connectFailureText(const QString& entry, const QString& host, int port) {
    static const QString connectionError = QStringLiteral("Connection error:");
    static const QString invalidPort = QStringLiteral("Invalid port: ");
    static const QString notIdentified = QStringLiteral("Supply not identified: ");
    static const QString refused = QStringLiteral("No Delta PSU, exiting...");
    static const QString differentSupply = QStringLiteral("A different supply answered at ");
    // Static, so that the pattern and the prefixes are built on the first call and reused for
    // later log entries.
    static const QRegularExpression reconnectFailed(QStringLiteral("^Reconnect attempt (\\d+) failed: (.*)$"));
    if (entry.startsWith(connectionError)) return connectErrorFrom(entry.mid(connectionError.size()), host, port);
    if (entry.startsWith(differentSupply)) return entry;  // it names the address and both supplies already
    if (entry.startsWith(invalidPort))
        return QStringLiteral("Invalid port \"%1\": a port is a number from 1 to 65535; nothing was dialled")
            .arg(entry.mid(invalidPort.size()));
    if (entry.startsWith(notIdentified))
        return QStringLiteral("Supply at %1 not identified: %2")
            .arg(hostPort(host, port), entry.mid(notIdentified.size()));
    if (entry == refused)
        return QStringLiteral("Wrong supply at %1: its identity has no \"DELTA\"; disconnected")
            .arg(hostPort(host, port));
    if (const QRegularExpressionMatch m = reconnectFailed.match(entry); m.hasMatch()) {
        const QString attempt = QStringLiteral(" (reconnect attempt %1)").arg(m.captured(1));
        const QString reason = m.captured(2);
        static const QString lowerConnectionError = QStringLiteral("connection error ");
        // "connection error 111 Connection refused" in attempt 3 becomes "Connection refused by
        // host:port (reconnect attempt 3)". If no number follows the prefix, connectErrorFrom
        // returns nullopt and the reason falls through to the general sentence below.
        if (reason.startsWith(lowerConnectionError))
            if (const auto words = connectErrorFrom(reason.mid(lowerConnectionError.size()), host, port))
                return *words + attempt;
        // Worded like a first connection that was not identified, with the attempt appended.
        if (reason.startsWith(QStringLiteral("no answer to *IDN?")))
            return QStringLiteral("Supply at %1 not identified: %2").arg(hostPort(host, port), reason) + attempt;
        return QStringLiteral("Reconnecting to %1 failed: %2").arg(hostPort(host, port), reason) + attempt;
    }
    return std::nullopt;
}

}  // namespace psu
