/*
 * Loads and stores the remembered supply connection as three optional fields in one section of an
 * INI file. Reading judges the values one by one, so a bad entry leaves just its own field unset,
 * while a FileError discards them all. Writing collects the fields that are set and passes them on
 * in a single call.
 */
#include "files/connection_settings.h"

#include "files/ini_file.h"
#include "files/settings_section.h"

namespace psu {

namespace {

constexpr const char* section = "Connection";
constexpr const char* addressKey = "Address";
constexpr const char* portKey = "Port";
constexpr const char* reconnectKey = "Reconnect";

}  // namespace

ConnectionSettings readConnectionSettings(const QString& path) {
    ConnectionSettings settings;
    try {
        const IniFile ini(path);
        if (const auto address = ini.readString(section, addressKey); address && !address->empty())
            settings.address = QString::fromStdString(*address);
        // The default 0 lies outside the range, so a missing or malformed port fails the same test
        // as 70000 does.
        if (const int32_t port = ini.readInteger(section, portKey, 0); port >= 1 && port <= 65535) settings.port = port;
        // readBool gives false for a missing key as well as for a stored 0, so presence is tested
        // first to keep "absent" apart from "off".
        if (ini.readString(section, reconnectKey)) settings.reconnect = ini.readBool(section, reconnectKey, false);
    } catch (const FileError&) {
        return {};
    }
    return settings;
}

void writeConnectionSettings(const QString& path, const ConnectionSettings& settings) {
    std::vector<SettingChange> changes;
    if (settings.address) changes.push_back({addressKey, settings.address->toStdString()});
    if (settings.port) changes.push_back({portKey, std::to_string(*settings.port)});
    if (settings.reconnect) changes.push_back({reconnectKey, *settings.reconnect ? "1" : "0"});
    writeSettingsSection(path, section, changes);
}

}  // namespace psu
