#pragma once
// The connection remembered between runs: section "Connection" of the
// configuration file, keys "Address" and "Port". It is written after a supply
// has been accepted and offered at the next start; the sequence sections of the
// file are left as they are. The same section keeps "Reconnect" (1 or 0), the
// "Reconnect automatically" setting, written when the user changes it.

#include <QString>

#include <optional>

namespace psu {

// The configuration file in the configuration folder: the default sequence and
// the remembered connection.
inline constexpr const char* configFileName = "ZarnPSU.ini";

struct ConnectionSettings {
    std::optional<QString> address;  // as it was typed
    std::optional<int> port;         // 1 to 65535
    std::optional<bool> reconnect;   // "Reconnect automatically"; absent: off
};

// What the file at path remembers. Absent keys, a port that is no port, an
// absent file and a file that cannot be read all leave the fields empty: the
// start then goes on as without them (a file that cannot be read is reported
// when the configuration is loaded).
ConnectionSettings readConnectionSettings(const QString& path);

// Writes the fields that are set into the file at path, keeping every other
// line; the file and its folder are created when missing. Throws FileError.
void writeConnectionSettings(const QString& path, const ConnectionSettings& settings);

}  // namespace psu
