#include "telemetry/telemetry_settings.h"

#include <QList>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/ini_file.h"

namespace psu {

namespace {

// INI texts are raw bytes: UTF-8 when they are valid UTF-8, otherwise Latin-1.
QString iniText(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (utf8.hasError()) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return text;
}

QString fromLocal(const std::string& path) { return QString::fromLocal8Bit(path.data(), qsizetype(path.size())); }

// What libmosquitto refuses in a topic besides NUL: the C0 and C1 controls with DEL,
// and the noncharacters.
bool forbiddenInTopic(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    return QChar::isNonCharacter(c);
}

// The prefix as a message may quote it: forbidden characters as U+XXXX, and cut.
QString shownPrefix(const QString& prefix) {
    QString shown;
    for (const char32_t c : prefix.toUcs4()) {
        if (shown.size() >= 80) return shown + QStringLiteral("...");
        shown += forbiddenInTopic(c) ? QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper()
                                     : QString::fromUcs4(&c, 1);
    }
    return shown;
}

}  // namespace

TopicPrefix sanitiseTopicPrefix(const QString& prefix) {
    QString t = prefix.trimmed();
    for (QChar& c : t) {
        if (c == QLatin1Char('+') || c == QLatin1Char('#') || c.unicode() == 0 || c.isSurrogate()) c = QLatin1Char('_');
    }
    while (t.startsWith(QLatin1Char('/'))) t.remove(0, 1);
    while (t.endsWith(QLatin1Char('/'))) t.chop(1);
    if (t.startsWith(QLatin1Char('$'))) t[0] = QLatin1Char('_');
    if (t.isEmpty()) t = QStringLiteral("zarnpsu");
    TopicPrefix r;
    for (const char32_t c : t.toUcs4()) {
        if (!forbiddenInTopic(c)) continue;
        r.problem = QStringLiteral(
                        "the topic prefix \"%1\" holds the character U+%2, which MQTT does not allow "
                        "in a topic")
                        .arg(shownPrefix(t))
                        .arg(QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
        return r;
    }
    // MQTT allows 65535 bytes per topic, but a prefix this long is a mistake.
    const QByteArray utf8 = t.toUtf8();
    if (utf8.size() > topicPrefixLimitBytes) {
        r.problem = QStringLiteral("the topic prefix \"%1\" is %2 bytes long; at most %3 are allowed")
                        .arg(shownPrefix(t))
                        .arg(utf8.size())
                        .arg(topicPrefixLimitBytes);
        return r;
    }
    r.text = utf8.toStdString();
    return r;
}

std::optional<BrokerAddress> parseBrokerAddress(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    BrokerAddress a;
    std::string_view portText;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        a.host = std::string(text.substr(1, close - 1));
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            portText = rest.substr(1);
            if (portText.empty()) return std::nullopt;
        }
    } else {
        const size_t colon = text.find(':');
        if (colon != std::string_view::npos) {
            if (text.find(':', colon + 1) != std::string_view::npos) return std::nullopt;  // bare IPv6: use [ ]
            portText = text.substr(colon + 1);
            if (portText.empty()) return std::nullopt;
            text = text.substr(0, colon);
        }
        a.host = std::string(text);
    }
    if (a.host.empty() || a.host.find_first_of(" \t") != std::string::npos) return std::nullopt;
    if (!portText.empty()) {
        int port = 0;
        const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535)
            return std::nullopt;
        a.port = port;
    }
    return a;
}

PasswordRead readPasswordFile(const std::string& path) {
    const QString shown = fromLocal(path);
    // O_NOFOLLOW: a link to somebody else's file is not this user's secret.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {
            {},
            QStringLiteral("cannot open the password file %1: %2").arg(shown, QString::fromLocal8Bit(strerror(errno)))};
    struct ::stat st {};
    PasswordRead r;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.problem = QStringLiteral("the password file %1 is not a regular file").arg(shown);
    } else if (st.st_uid != ::geteuid()) {
        r.problem = QStringLiteral("the password file %1 belongs to another user").arg(shown);
    } else if ((st.st_mode & 077) != 0) {
        r.problem = QStringLiteral(
                        "the password file %1 can be read or written by others (mode %2); "
                        "allow only its owner: chmod 600")
                        .arg(shown)
                        .arg(int(st.st_mode & 0777), 4, 8, QLatin1Char('0'));
    } else if (st.st_size > 4096) {
        r.problem = QStringLiteral("the password file %1 is too large for a password").arg(shown);
    } else {
        char buf[4097];
        size_t got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buf + got, sizeof buf - 1 - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
            if (got == sizeof buf - 1) break;
        }
        std::string text(buf, got);
        const size_t end = text.find_first_of("\r\n");
        if (end != std::string::npos) text.resize(end);
        r.password = std::move(text);
    }
    ::close(fd);
    return r;
}

QString checkCaFile(const std::string& path) {
    const QString shown = fromLocal(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("cannot open the CA file %1: %2").arg(shown, QString::fromLocal8Bit(strerror(errno)));
    struct ::stat st {};
    QString problem;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        problem = QStringLiteral("the CA file %1 is not a regular file").arg(shown);
    ::close(fd);
    return problem;
}

TelemetryConfig readTelemetrySettings(const IniFile& ini, const QString& deviceName) {
    TelemetryConfig c;
    const auto broker = ini.readString(telemetrySection, "Broker");
    if (!broker || broker->empty()) return c;
    const auto address = parseBrokerAddress(*broker);
    if (!address) {
        c.problem = QStringLiteral("Broker \"%1\" is not host or host:port").arg(iniText(*broker));
        return c;
    }
    TelemetrySettings s;
    s.host = address->host;
    s.port = address->port;
    const auto topic = ini.readString(telemetrySection, "Topic");
    TopicPrefix prefix =
        sanitiseTopicPrefix(topic && !topic->empty() ? iniText(*topic) : QStringLiteral("zarnpsu/") + deviceName);
    if (!prefix.problem.isEmpty()) {
        c.problem = prefix.problem;
        return c;
    }
    s.topicPrefix = std::move(prefix.text);
    s.intervalMs = std::max(telemetryMinimumIntervalMs,
                            int(ini.readInteger(telemetrySection, "Interval", telemetryDefaultIntervalMs)));
    s.tls = ini.readBool(telemetrySection, "TLS", false);
    s.caFile = ini.readString(telemetrySection, "CAFile").value_or(std::string());
    s.user = ini.readString(telemetrySection, "User").value_or(std::string());
    s.passwordFile = ini.readString(telemetrySection, "PasswordFile").value_or(std::string());
    if (s.tls && s.caFile.empty()) {
        c.problem = QStringLiteral("TLS=1 needs CAFile, the certificate of the broker's authority");
        return c;
    }
    if (!s.passwordFile.empty() && s.user.empty()) {
        c.problem = QStringLiteral("PasswordFile is set but User is not");
        return c;
    }
    c.settings = std::move(s);
    return c;
}

}  // namespace psu
