/*
 * Turns the telemetry keys of an INI file into checked settings, and edited fields back into keys.
 * A start goes through checkTelemetrySettings, which parses the section first, then looks at the
 * CA file only with TLS on and at the password file only when one is named. Editing uses
 * TelemetryFields instead, which holds unchecked values; telemetryIni turns them into an in-memory
 * INI so that the same checks can run on them. A failed check comes back as a problem text beside
 * an empty result. No state is kept between calls.
 */
#include "telemetry/telemetry_settings.h"

#include <QFile>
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
#include "files/settings_section.h"

namespace psu {

namespace {

// INI texts are raw bytes: UTF-8 when they are valid UTF-8, otherwise Latin-1.
QString iniText(const std::string& bytes) {
    // The choice is made for each value, not for the whole file: a lone byte 0xB5 is invalid
    // UTF-8, so that value is decoded again as Latin-1 and gives the micro sign.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (utf8.hasError()) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return text;
}

// Paths skip the guess that iniText makes, since localPath has to turn them back into the name the
// system knows. Used for display and editing; the settings keep the raw bytes for open().
QString fromLocal(const std::string& path) { return QString::fromLocal8Bit(path.data(), qsizetype(path.size())); }

// A text for the file: UTF-8 (read back as such); paths as the system names files.
std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }
std::string localPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// writeTelemetryFields matches keys by pointer, not by text, so fieldValues must take its keys
// from these constants.
constexpr const char* brokerKey = "Broker";
constexpr const char* topicKey = "Topic";
constexpr const char* intervalKey = "Interval";
constexpr const char* tlsKey = "TLS";
constexpr const char* caFileKey = "CAFile";
constexpr const char* userKey = "User";
constexpr const char* passwordFileKey = "PasswordFile";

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
        // Tested before a character is added, so an escape is never cut in half and the text may
        // run a few characters past 80 before the dots. The character 0x1B shows as <U+001B>.
        if (shown.size() >= 80) return shown + QStringLiteral("...");
        shown += forbiddenInTopic(c) ? QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper()
                                     : QString::fromUcs4(&c, 1);
    }
    return shown;
}

}  // namespace

TopicPrefix sanitiseTopicPrefix(const QString& prefix) {
    // The order matters: the slashes go before "$" is looked for, so "/$SYS/a+b/" becomes
    // "/$SYS/a_b/", then "$SYS/a_b", then "_SYS/a_b". The test for an empty text comes last
    // because a prefix of nothing but slashes ends up empty too.
    QString t = prefix.trimmed();
    for (QChar& c : t) {
        // A character outside the basic plane is two surrogates here and becomes two underscores.
        if (c == QLatin1Char('+') || c == QLatin1Char('#') || c.unicode() == 0 || c.isSurrogate()) c = QLatin1Char('_');
    }
    while (t.startsWith(QLatin1Char('/'))) t.remove(0, 1);
    while (t.endsWith(QLatin1Char('/'))) t.chop(1);
    if (t.startsWith(QLatin1Char('$'))) t[0] = QLatin1Char('_');
    if (t.isEmpty()) t = QStringLiteral("zarnpsu");
    TopicPrefix r;
    for (const char32_t c : t.toUcs4()) {
        // A tab or line break inside the prefix gets this far, since trimmed() takes them only
        // from the ends.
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
    // Counted in encoded bytes, not characters: 600 times "ä" makes 1200 bytes and is refused.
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
    // The brackets keep the colons of an IPv6 address apart from the one before the port:
    // "[::1]:8883" gives the host "::1", without brackets, and the port 8883.
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        a.host = std::string(text.substr(1, close - 1));
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            portText = rest.substr(1);
            // Refused here because an empty portText means further down that no port was given and
            // the default stays.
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
        // from_chars stops at the first character that is no digit without reporting an error, so
        // the end has to be compared as well: "1883x" yields 1883 but is refused. A number too
        // large for an int is caught by ec, 70000 by the range.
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
    // The checks look at the open descriptor, not at the path, so they hold for the very file that
    // is read below even if the path is replaced meanwhile. O_NONBLOCK lets a FIFO get as far as
    // the type check instead of hanging in open().
    struct ::stat st {};
    PasswordRead r;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.problem = QStringLiteral("the password file %1 is not a regular file").arg(shown);
    } else if (st.st_uid != ::geteuid()) {
        r.problem = QStringLiteral("the password file %1 belongs to another user").arg(shown);
    } else if ((st.st_mode & 077) != 0) {
        // One permission bit for group or others is enough to refuse: 0640 & 077 leaves 040. The
        // message shows the mode in octal, here 0640.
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
            // Short reads are gathered and interrupted ones repeated. The total stops at 4096
            // bytes, the same bound as the size check, so a file that grows after fstat cannot
            // overrun the buffer.
            const ssize_t n = ::read(fd, buf + got, sizeof buf - 1 - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
            if (got == sizeof buf - 1) break;
        }
        std::string text(buf, got);
        // Cutting at either character leaves no "\r" behind from a CRLF line end. Blanks around
        // the password are kept.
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
    // Only the type is checked; the content is not looked at.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        problem = QStringLiteral("the CA file %1 is not a regular file").arg(shown);
    ::close(fd);
    return problem;
}

TelemetryConfig readTelemetrySettings(const IniFile& ini, const QString& deviceName) {
    TelemetryConfig c;
    const auto broker = ini.readString(telemetrySection, brokerKey);
    // Without a broker the other keys are not read, so a bad value among them raises no problem
    // while telemetry is off.
    if (!broker || broker->empty()) return c;
    const auto address = parseBrokerAddress(*broker);
    if (!address) {
        c.problem = QStringLiteral("Broker \"%1\" is not host or host:port").arg(iniText(*broker));
        return c;
    }
    TelemetrySettings s;
    s.host = address->host;
    s.port = address->port;
    const auto topic = ini.readString(telemetrySection, topicKey);
    // The default prefix is sanitised too, because the device name may hold wildcards or control
    // characters.
    TopicPrefix prefix =
        sanitiseTopicPrefix(topic && !topic->empty() ? iniText(*topic) : QStringLiteral("zarnpsu/") + deviceName);
    if (!prefix.problem.isEmpty()) {
        c.problem = prefix.problem;
        return c;
    }
    s.topicPrefix = std::move(prefix.text);
    // An interval that is too short is raised, not refused: 20 becomes 100.
    s.intervalMs = std::max(telemetryMinimumIntervalMs,
                            int(ini.readInteger(telemetrySection, intervalKey, telemetryDefaultIntervalMs)));
    s.tls = ini.readBool(telemetrySection, tlsKey, false);
    s.caFile = ini.readString(telemetrySection, caFileKey).value_or(std::string());
    s.user = ini.readString(telemetrySection, userKey).value_or(std::string());
    s.passwordFile = ini.readString(telemetrySection, passwordFileKey).value_or(std::string());
    if (s.tls && s.caFile.empty()) {
        c.problem = QStringLiteral("TLS=1 needs CAFile, the certificate of the broker's authority");
        return c;
    }
    if (!s.passwordFile.empty() && s.user.empty()) {
        c.problem = QStringLiteral("PasswordFile is set but User is not");
        return c;
    }
    // Filled only after the last refusal, so settings and problem are never both set.
    c.settings = std::move(s);
    return c;
}

TelemetryStart checkTelemetrySettings(const IniFile& ini, const QString& deviceName) {
    TelemetryConfig config = readTelemetrySettings(ini, deviceName);
    TelemetryStart start;
    if (!config.settings) {
        start.problem = std::move(config.problem);
        return start;
    }
    // Looked at without blocking: a CA file that is a FIFO would otherwise hold
    // whoever sets TLS up for ever.
    if (config.settings->tls) {
        start.problem = checkCaFile(config.settings->caFile);
        if (!start.problem.isEmpty()) return start;
    }
    if (!config.settings->passwordFile.empty()) {
        PasswordRead read = readPasswordFile(config.settings->passwordFile);
        if (!read.problem.isEmpty()) {
            start.problem = std::move(read.problem);
            return start;
        }
        start.password = std::move(read.password);
    }
    // Handed over last, so each early return above leaves settings empty and the caller can test
    // that alone.
    start.settings = std::move(config.settings);
    return start;
}

TelemetryFields readTelemetryFields(const IniFile& ini) {
    const auto text = [&ini](const char* key) {
        return iniText(ini.readString(telemetrySection, key).value_or(std::string()));
    };
    const auto path = [&ini](const char* key) {
        return fromLocal(ini.readString(telemetrySection, key).value_or(std::string()));
    };
    TelemetryFields f;
    f.broker = text(brokerKey);
    f.topic = text(topicKey);
    // Not raised to the minimum as in readTelemetrySettings: editing shows the file's own value,
    // and saving it unchanged writes nothing.
    f.intervalMs = int(ini.readInteger(telemetrySection, intervalKey, telemetryDefaultIntervalMs));
    f.tls = ini.readBool(telemetrySection, tlsKey, false);
    f.caFile = path(caFileKey);
    f.user = text(userKey);
    f.passwordFile = path(passwordFileKey);
    return f;
}

namespace {

// Both sides of the comparison in writeTelemetryFields pass through here, so only a difference in
// meaning counts. Blanks around the broker are no change, and a Latin-1 topic equals its UTF-8
// form and keeps its old bytes in the file.
std::vector<std::pair<const char*, std::string>> fieldValues(const TelemetryFields& f) {
    return {{brokerKey, utf8(f.broker.trimmed())},
            {topicKey, utf8(f.topic)},
            {intervalKey, std::to_string(f.intervalMs)},
            {tlsKey, f.tls ? "1" : "0"},
            {caFileKey, localPath(f.caFile)},
            {userKey, utf8(f.user)},
            {passwordFileKey, localPath(f.passwordFile)}};
}

}  // namespace

IniFile telemetryIni(const TelemetryFields& fields) {
    IniFile ini;
    // Empty fields are written as well; readTelemetrySettings treats an empty value like an absent
    // key.
    for (const auto& [key, value] : fieldValues(fields)) ini.writeString(telemetrySection, key, value);
    return ini;
}

void writeTelemetryFields(const QString& path, const TelemetryFields& fields) {
    // What is there now, defaults for what is not: an unchanged key is not
    // written, so a file without telemetry gets no section for an empty dialog.
    const std::vector<std::pair<const char*, std::string>> before = fieldValues(readTelemetryFields(IniFile(path)));
    std::vector<SettingChange> changes;
    for (const auto& [key, value] : fieldValues(fields)) {
        const auto was =
            std::find_if(before.begin(), before.end(), [key = key](const auto& b) { return b.first == key; });
        // With no Interval in the file the old value is "1000", so saving 1000 adds nothing and
        // saving 500 adds one change.
        if (was == before.end() || was->second != value) changes.push_back({key, value});
    }
    if (!changes.empty()) writeSettingsSection(path, telemetrySection, changes);
}

}  // namespace psu
