#pragma once
// The local control endpoint for scripts: section "Control" of the configuration file.
//   Enabled=0|1         off unless the user turns it on (default 0)
//   Socket=PATH         the Unix socket (default: the user's runtime folder,
//                       $XDG_RUNTIME_DIR/zarnpsu/control.sock); empty: the default
//   Listen=HOST:PORT    also a TCP port for tools that speak only TCP; loopback
//                       addresses only (127.x.x.x, ::1 as [::1]:PORT, localhost);
//                       absent or empty: none
//   AllowWrites=0|1     whether clients may change the supply and the run (default 0:
//                       queries only)
// A value that is not understood is named in a problem text and the default is
// taken; a Listen address that is not loopback is a problem, and no TCP port is
// opened. Writing leaves every other section of the file byte for byte.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace psu {

class IniFile;

// Where the endpoint also listens for TCP: a loopback address only.
struct ListenAddress {
    QString host;       // as written: "127.0.0.1", "::1", "localhost"
    uint16_t port = 0;  // 0: a port the system chooses (the endpoint says which)

    bool operator==(const ListenAddress&) const = default;
};

struct ControlSettings {
    bool enabled = false;
    QString socketPath;  // empty: defaultControlSocketPath()
    std::optional<ListenAddress> listen;
    bool allowWrites = false;

    bool operator==(const ControlSettings&) const = default;
};

struct ControlSettingsRead {
    ControlSettings settings;
    QStringList problems;  // one text per value not understood, naming the file, the key and the value
};

// $XDG_RUNTIME_DIR/zarnpsu/control.sock, or Qt's runtime folder for the user
// when the variable is not set.
QString defaultControlSocketPath();
// The socket the settings name: theirs, or the default.
QString controlSocketPath(const ControlSettings& settings);

// Why the path cannot name the endpoint's socket (not absolute, longer than a
// Unix socket address holds, a line break that the file cannot keep); empty
// when it can, and for an empty path (the default).
QString socketPathProblem(const QString& path);

// "127.0.0.1:5025", "[::1]:5025", "localhost:5025". nullopt with the reason in
// *why when it is not a loopback address with a port from 0 to 65535.
std::optional<ListenAddress> parseListenAddress(const QString& text, QString* why = nullptr);
// The text parseListenAddress reads back.
QString listenAddressText(const ListenAddress& address);

// Section "Control" of the file at path. An absent file or section gives the
// defaults without a problem; a file that cannot be read gives them with one.
ControlSettingsRead readControlSettings(const QString& path);

// Writes the section's keys into the file at path, keeping every other line (a
// default socket or no TCP port removes its key); the file and its folder are
// created when missing. Throws FileError.
void writeControlSettings(const QString& path, const ControlSettings& settings);
// Puts into ini the keys whose value, as readControlSettings takes it, differs
// from settings (a value it refuses counts as different) and leaves the others
// as they are written. Returns whether a key was put; the caller saves the file.
bool updateControlSettings(IniFile& ini, const ControlSettings& settings);
// Only Enabled, as the menu's check item changes it. Throws FileError.
void writeControlEnabled(const QString& path, bool enabled);

}  // namespace psu
