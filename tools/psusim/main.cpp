// psusim: a simulated programmable DC power supply on TCP, and a UDP sender.

#include "sim_options.h"
#include "supply_model.h"
#include "tcp_server.h"
#include "traffic_record.h"
#include "udp_sender.h"

#include <asio.hpp>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    using namespace psusim;
    // A reader of standard output may go away (tests read only the first line);
    // writes then fail instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    ParsedOptions parsed = parseOptions(argc, argv);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "psusim: %s\nTry 'psusim --help' for more information.\n", parsed.error.c_str());
        return 2;
    }
    const SimOptions& options = parsed.options;
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }

    if (options.udp) {
        std::string error;
        if (!sendDatagrams(*options.udp, error)) {
            std::fprintf(stderr, "psusim: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }

    TrafficRecord record;
    // Stamps count from the monotonic clock's origin, the same tick count the
    // program uses for its 600 ms blink phases, so a record shows those phases.
    if (!options.recordPath.empty() && !record.open(options.recordPath, std::chrono::steady_clock::time_point{})) {
        std::fprintf(stderr, "psusim: cannot write the record to %s\n", options.recordPath.c_str());
        return 1;
    }
    SupplyModel model(options.model);

    ServerSettings settings;
    settings.delay = options.delay;
    settings.silent = options.silent;
    settings.resetAfter = options.resetAfter;
    settings.lineEnd = options.lineEnd;
    settings.tripAfterMs = options.tripAfterMs;
    settings.delayFrom = options.delayFrom;
    settings.endlessFrom = options.endlessFrom;
    settings.maxConnections = options.maxConnections;
    settings.stallAfterMs = options.stallAfterMs;
    settings.stallMs = options.stallMs;
    settings.resetEveryMs = options.resetEveryMs;
    settings.identitySwaps = options.identitySwaps;
    settings.model = options.model;
    settings.verbose = options.verbose;

    asio::io_context io;
    // Before the listening line: a caller may stop us as soon as it has read it.
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&io](const asio::error_code&, int) { io.stop(); });
    TcpServer server(io, model, record, settings);
    const asio::ip::tcp::endpoint at(asio::ip::make_address(options.address), options.port);
    if (auto ec = server.listen(at)) {
        std::fprintf(stderr, "psusim: cannot listen on %s: %s\n", endpointText(at).c_str(), ec.message().c_str());
        return 1;
    }
    std::printf("psusim listening on %s\n", endpointText(server.localEndpoint()).c_str());
    std::fflush(stdout);

    server.start();
    io.run();
    record.close();
    return 0;
}
