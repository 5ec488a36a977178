#pragma once
// What the session keeps of the connection to the supply (its own, under its
// lock): where Connect dials and where the connection went, the supply a run is
// on, the reconnect policy and the figures of the health line.

#include <QString>
#include <cstdint>
#include <string>

#include "link/reconnect_policy.h"

class QTimer;

namespace psu {

struct SessionConnection {
    // What the communication window's address and port fields say.
    QString fieldsHost;
    QString fieldsPort = QStringLiteral("8462");
    // The connection's, from the first Connect on: the address in use from then.
    bool dialled = false;
    std::string host;
    int port = 8462;
    // The full identity of the supply last accepted, the one a run is on: a
    // reconnect during the run goes on only with that supply.
    std::string acceptedIdentity;
    // ZarnPSU.ini, where an accepted connection and the reconnect setting are
    // kept; empty: nowhere.
    QString configFile;

    ReconnectPolicy policy;
    // Where the lost connection went: the tries use it, whatever the fields say by then.
    std::string reconnectHost;
    std::string reconnectPort;
    // Every 100 ms while a reconnect is pending, otherwise every second: a try
    // that is due, and the health line. A child of the session: on its thread.
    QTimer* timer = nullptr;
    uint64_t answersAtRate = 0;  // poll answers counted at rateTick
    int64_t rateTick = 0;
    double pollsPerSecond = 0.0;
};

}  // namespace psu
