// Publishes a state through the telemetry publisher, prints "ready" once the
// broker has it, and waits to be killed. Arguments: port topic-prefix.
#include <unistd.h>

#include <QDateTime>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "telemetry/telemetry_messages.h"
#include "telemetry/telemetry_publisher.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    psu::TelemetrySettings s;
    s.host = "127.0.0.1";
    s.port = std::atoi(argv[1]);
    s.topicPrefix = argv[2];
    psu::TelemetryPublisher publisher(s, {});
    psu::SupplyStateSnapshot state;
    state.identity = QStringLiteral("child");
    publisher.publishState(psu::stateJson(state, QDateTime::currentDateTime()));
    while (publisher.counters().sent < 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) ::pause();
}
