/*
 * Turns one section of the configuration file into typed settings and back, refusing TCP addresses
 * that are not loopback. Reading and updating share the per-key readers of the unnamed namespace,
 * so both agree on what a written value means. Those readers return nullopt for a value not
 * understood: readControlSettings turns that into a problem text and keeps the default,
 * updateControlSettings into a reason to rewrite the key. In the other direction the fields become
 * setting changes, where a missing value stands for a key to be removed.
 */
#include "files/control_settings.h"

#include <QFile>
#include <QStandardPaths>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include <sys/un.h>

#include "files/ini_file.h"
#include "files/settings_section.h"

namespace psu {

namespace {

constexpr const char* section = "Control";
constexpr const char* enabledKey = "Enabled";
constexpr const char* socketKey = "Socket";
constexpr const char* listenKey = "Listen";
constexpr const char* writesKey = "AllowWrites";

QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// 1/0 and the usual words for them; anything else is not understood.
std::optional<bool> flag(const QString& text) {
    // Blanks and letter case do not matter: " Yes " becomes "yes" and gives true.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("on"))
        return true;
    if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no") || t == QLatin1String("off"))
        return false;
    // Kept apart from false, so that a typing error can be reported instead of passing silently
    // for "off".
    return std::nullopt;
}

// 127.0.0.0/8, ::1 and localhost. A name other than localhost is not looked up:
// what it resolves to may change after the check.
bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    // Only these two spellings of the IPv6 loopback are taken; an equivalent one such as "0::1"
    // falls through to the IPv4 check and is refused there.
    if (host == QLatin1String("::1") || host == QLatin1String("0:0:0:0:0:0:0:1")) return true;
    const QStringList parts = host.split(QLatin1Char('.'));
    // Short forms such as "127.1" are refused; all four parts must be written out.
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        bool ok = false;
        const uint n = part.toUInt(&ok);
        // toUInt alone would accept a sign, so "+1" is caught by the test of its first character;
        // 256 is caught by the range.
        if (!ok || n > 255 || part.isEmpty() || part.size() > 3 || !part.front().isDigit()) return false;
    }
    return parts.front() == QLatin1String("127");
}

// The values as readControlSettings takes them: nullopt when not understood.
std::optional<bool> flagInFile(const IniFile& ini, const char* key, bool absent) {
    return settingInFile(ini, section, key, absent, [](const std::string& text) { return flag(latin1(text)); });
}

// A path as the file system spells it (the settings are bytes).
QString socketInFile(const IniFile& ini) {
    // The path is decoded with QFile::decodeName, the counterpart of encodeName in socketText, and
    // not as Latin-1 like the other values. The lambda refuses no text, so an empty result simply
    // means the default socket.
    return settingInFile(ini, section, socketKey, QString(),
                         [](const std::string& text) {
                             return std::optional(QFile::decodeName(QByteArray::fromStdString(text)).trimmed());
                         })
        .value_or(QString());
}

// The outer nullopt: refused, with the reason in *why; the inner: no TCP port.
std::optional<std::optional<ListenAddress>> listenInFile(const IniFile& ini, QString* why = nullptr) {
    return settingInFile(ini, section, listenKey, std::optional<ListenAddress>(),
                         [why](const std::string& text) -> std::optional<std::optional<ListenAddress>> {
                             // The two returns must stay separate. Returning the parser's result
                             // directly would wrap its nullopt in a filled outer optional, and a
                             // refused address would look like "no TCP port" without a problem
                             // text.
                             if (auto address = parseListenAddress(latin1(text), why)) return address;
                             return std::nullopt;
                         });
}

std::optional<std::string> socketText(const ControlSettings& settings) {
    // No value removes the key, so a default path is not frozen into the file.
    if (settings.socketPath.isEmpty()) return std::nullopt;
    return QFile::encodeName(settings.socketPath).toStdString();
}

std::optional<std::string> listenText(const ControlSettings& settings) {
    if (!settings.listen) return std::nullopt;
    return listenAddressText(*settings.listen).toLatin1().toStdString();
}

}  // namespace

QString defaultControlSocketPath() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Reached when the variable is unset and also when it is set but empty; otherwise the path
    // would start at the root folder.
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder + QStringLiteral("/zarnpsu/control.sock");
}

QString controlSocketPath(const ControlSettings& settings) {
    return settings.socketPath.isEmpty() ? defaultControlSocketPath() : settings.socketPath;
}

QString socketPathProblem(const QString& path) {
    if (path.isEmpty()) return {};
    // IniFile writes line breaks as blanks, so such a path would come back from the file as a
    // different one.
    if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')))
        return QStringLiteral("the socket path holds a line break");
    // Relative to what? The program's working folder is nobody's business.
    if (!path.startsWith(QLatin1Char('/'))) return QStringLiteral("the socket path must begin with /");
    // One byte of sun_path is left for the terminating zero.
    constexpr qsizetype longest = sizeof(sockaddr_un::sun_path) - 1;
    // The limit counts encoded bytes, not characters: in UTF-8 an "ü" takes two.
    const qsizetype bytes = QFile::encodeName(path).size();
    if (bytes > longest)
        return QStringLiteral("the socket path is %1 bytes long; a Unix socket takes at most %2")
            .arg(bytes)
            .arg(longest);
    return {};
}

std::optional<ListenAddress> parseListenAddress(const QString& text, QString* why) {
    auto fail = [why](const QString& reason) -> std::optional<ListenAddress> {
        if (why) *why = reason;
        return std::nullopt;
    };
    const QString t = text.trimmed();
    QString host;
    QString port;
    if (t.startsWith(QLatin1Char('['))) {
        // An IPv6 address in brackets, as in a URL: "[::1]:5025".
        const qsizetype close = t.indexOf(QLatin1String("]:"));
        if (close < 0) return fail(QStringLiteral("an IPv6 address is written [::1]:PORT"));
        // For "[::1]:5025" close is 4: the three characters from index 1 give "::1", and the text
        // from index 6 gives "5025". The host is kept without its brackets; listenAddressText puts
        // them back.
        host = t.mid(1, close - 1);
        port = t.mid(close + 2);
    } else {
        const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
        // Covers both a missing colon (-1) and an empty host (0).
        if (colon <= 0) return fail(QStringLiteral("it is not HOST:PORT"));
        host = t.left(colon);
        port = t.mid(colon + 1);
        // "::1:5025" splits at its last colon into "::1" and "5025", but without brackets it could
        // equally be an address alone, so it is refused.
        if (host.contains(QLatin1Char(':'))) return fail(QStringLiteral("an IPv6 address is written [::1]:PORT"));
    }
    bool ok = false;
    const uint number = port.toUInt(&ok);
    // An empty port fails the conversion. The upper limit also keeps the cast to uint16_t below
    // from losing digits; 0 passes.
    if (!ok || number > 65535 || port.startsWith(QLatin1Char('+')))
        return fail(QStringLiteral("the port is not a number from 0 to 65535"));
    if (!isLoopback(host))
        return fail(
            QStringLiteral("%1 is not a loopback address (only 127.x.x.x, ::1 and localhost are taken)").arg(host));
    return ListenAddress{host, static_cast<uint16_t>(number)};
}

QString listenAddressText(const ListenAddress& address) {
    const QString host =
        address.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + address.host + QLatin1Char(']') : address.host;
    return host + QLatin1Char(':') + QString::number(address.port);
}

ControlSettingsRead readControlSettings(const QString& path) {
    ControlSettingsRead read;
    IniFile ini;
    try {
        ini = IniFile(path);
    } catch (const FileError& e) {
        read.problems << e.message();
        return read;
    }
    // The field passed as into still holds its default and serves as the value for an absent key
    // too. With "Enabled=maybe" it stays false and the problem text ends in "taking 0".
    auto readFlag = [&](const char* key, bool& into) {
        if (const auto on = flagInFile(ini, key, into))
            into = *on;
        else
            read.problems << QStringLiteral("%1: [Control] %2=%3 is not 0 or 1; taking %4")
                                 .arg(path, QLatin1String(key), latin1(*ini.readString(section, key)))
                                 .arg(into ? 1 : 0);
    };
    readFlag(enabledKey, read.settings.enabled);
    readFlag(writesKey, read.settings.allowWrites);
    read.settings.socketPath = socketInFile(ini);
    QString why;
    // Tests the outer optional only: an absent key passes with an empty inner one, which leaves
    // the TCP port off without a problem.
    if (const auto listen = listenInFile(ini, &why))
        read.settings.listen = *listen;
    else
        read.problems << QStringLiteral("%1: [Control] Listen=%2 is refused: %3; no TCP port is opened")
                             .arg(path, latin1(*ini.readString(section, listenKey)), why);
    return read;
}

void writeControlSettings(const QString& path, const ControlSettings& settings) {
    std::vector<SettingChange> changes{
        {enabledKey, settings.enabled ? "1" : "0"},
        {socketKey, socketText(settings)},
        {listenKey, listenText(settings)},
        {writesKey, settings.allowWrites ? "1" : "0"},
    };
    writeSettingsSection(path, section, changes);
}

bool updateControlSettings(IniFile& ini, const ControlSettings& settings) {
    // An absent key counts as its default, so settings equal to the defaults add no lines to the
    // file.
    const ControlSettings defaults;
    std::vector<SettingChange> changes;
    // Compares meanings, not spellings: "Enabled=yes" stays as written while enabled is true. A
    // value not understood is nullopt, which equals neither true nor false, so it is replaced.
    if (flagInFile(ini, enabledKey, defaults.enabled) != settings.enabled)
        changes.push_back({enabledKey, settings.enabled ? "1" : "0"});
    if (socketInFile(ini) != settings.socketPath) changes.push_back({socketKey, socketText(settings)});
    // A refused address differs from any setting, none included.
    if (const auto listen = listenInFile(ini); !listen || *listen != settings.listen)
        changes.push_back({listenKey, listenText(settings)});
    if (flagInFile(ini, writesKey, defaults.allowWrites) != settings.allowWrites)
        changes.push_back({writesKey, settings.allowWrites ? "1" : "0"});
    applySettingChanges(ini, section, changes);
    return !changes.empty();
}

void writeControlEnabled(const QString& path, bool enabled) {
    // A single change is passed, so a Listen value that was refused on reading is not dropped by
    // toggling the endpoint.
    writeSettingsSection(path, section, {{enabledKey, enabled ? "1" : "0"}});
}

}  // namespace psu
