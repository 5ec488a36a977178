#pragma once
// What the front panel says of the link in words: the red bar's texts while the
// link is lost, and a failed connection as the status line tells it. Pure
// functions of the session's reports, the reconnect policy and the time.

#include <QString>
#include <cstdint>
#include <optional>

namespace psu {

class ReconnectPolicy;

// The red bar's texts while the link is lost: "Link lost for 12s", and with the
// reconnect policy at work "  -  Reconnecting: next try in 4 s" (or the try under way).
QString reconnectingText(const ReconnectPolicy& policy, int64_t now);
QString linkLostText(int64_t lostMs, const QString& reconnecting);

// A communication-log entry that tells of a failed connection, in words for the
// front panel's status line ("Connection refused by 127.0.0.1:8462"); nullopt for
// any other entry. host and port: the connection tried.
std::optional<QString> connectFailureText(const QString& entry, const QString& host, int port);

}  // namespace psu
