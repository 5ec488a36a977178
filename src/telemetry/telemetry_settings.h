#pragma once
// The [Telemetry] section of ZarnPSU.ini. Without a Broker key the publisher is
// off and nothing of this runs. The password never lives in the INI file: it is
// read from PasswordFile, which must be a regular file that only its owner can
// read, so a configuration copied around the lab carries no secret.

#include <QString>

#include <optional>
#include <string>

namespace psu {

class IniFile;

inline constexpr const char* telemetrySection = "Telemetry";
inline constexpr int telemetryDefaultPort = 1883;
inline constexpr int telemetryDefaultIntervalMs = 1000;
inline constexpr int telemetryMinimumIntervalMs = 100;

struct TelemetrySettings {
    std::string host;
    int port = telemetryDefaultPort;
    std::string topicPrefix;  // UTF-8, sanitised, no trailing "/"
    int intervalMs = telemetryDefaultIntervalMs;
    bool tls = false;
    std::string caFile;
    std::string user;          // empty: no login
    std::string passwordFile;  // empty: login without password
};

struct TelemetryConfig {
    std::optional<TelemetrySettings> settings;  // nullopt: off, or refused (see problem)
    QString problem;                            // why a configured publisher cannot start; empty when fine
};

// Reads [Telemetry]. deviceName (the title, or the host name without one) names
// the default topic prefix "zarnpsu/<deviceName>".
TelemetryConfig readTelemetrySettings(const IniFile& ini, const QString& deviceName);

// Everything the start checks: the section, then the CA file (when TLS is on)
// and the password file. settings is set when a publisher can start with it,
// with the password read; otherwise problem says why (both empty: off).
struct TelemetryStart {
    std::optional<TelemetrySettings> settings;
    std::string password;
    QString problem;
};
TelemetryStart checkTelemetrySettings(const IniFile& ini, const QString& deviceName);

// The section's keys as they stand in the file, for editing: texts as typed
// (Topic empty: the default prefix), absent keys at their defaults.
struct TelemetryFields {
    QString broker = {};  // empty: off
    QString topic = {};
    int intervalMs = telemetryDefaultIntervalMs;
    bool tls = false;
    QString caFile = {};
    QString user = {};
    QString passwordFile = {};
    bool operator==(const TelemetryFields&) const = default;
};
TelemetryFields readTelemetryFields(const IniFile& ini);
// The fields as the section's keys, for checking them as the start would.
IniFile telemetryIni(const TelemetryFields& fields);
// Writes the keys whose value differs from the file's (an absent key counts as
// its default), keeping every other line of the file. Throws FileError.
void writeTelemetryFields(const QString& path, const TelemetryFields& fields);

// A topic prefix longer than this is a mistake: refused, never cut.
inline constexpr int topicPrefixLimitBytes = 1000;

// A topic prefix that is safe to publish under: the wildcards "+" and "#" and
// NUL become "_", a leading "$" (reserved for the broker's own topics) too;
// slashes at the ends go; empty gives "zarnpsu". Refused (problem set, text
// empty) when it holds a character that MQTT forbids in a topic (a control
// character, a noncharacter), which would make every publish fail, or when it
// is longer than topicPrefixLimitBytes: a cut would publish where nobody
// subscribed.
struct TopicPrefix {
    std::string text;  // UTF-8
    QString problem;
};
TopicPrefix sanitiseTopicPrefix(const QString& prefix);

// "host", "host:port", "[v6]" or "[v6]:port"; nullopt when it does not parse.
struct BrokerAddress {
    std::string host;
    int port = telemetryDefaultPort;
};
std::optional<BrokerAddress> parseBrokerAddress(std::string_view text);

// The first line of the password file, without its line end. Refused (with
// the reason in problem) unless it is a regular file owned by this user that
// nobody else may read or write.
struct PasswordRead {
    std::string password;
    QString problem;
};
PasswordRead readPasswordFile(const std::string& path);

// Why the certificate authority file for TLS cannot be used, or empty. It must be
// a regular file that can be opened for reading (links are followed: system CA
// bundles are links). Looked at without blocking, so a FIFO cannot hold the start.
QString checkCaFile(const std::string& path);

}  // namespace psu
