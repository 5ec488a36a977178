#include "sim_options.h"

#include <getopt.h>

#include <asio/ip/address.hpp>
#include <charconv>
#include <cmath>
#include <cctype>

namespace psusim {

namespace {

// The values start above the range of a char, so they cannot collide with the letters 'v' and 'h'
// or with the ':' and '?' that getopt_long returns for faults. The error branch of parseOptions
// also relies on 256 as the border. A new entry needs a row in longOptions and a case in the
// switch.
enum Option {
    OptListen = 256,
    OptAddress,
    OptPort,
    OptIdn,
    OptPud,
    OptRecord,
    OptDelay,
    OptSilent,
    OptGarbage,
    OptResetAfter,
    OptLineEnd,
    OptVmax,
    OptImax,
    OptLoad,
    OptUinp,
    OptLongAnswer,
    OptTripAfter,
    OptMaxConnections,
    OptUdpSend,
    OptPayload,
    OptCount,
    OptInterval,
    OptIdnBytes,
    OptDelayFrom,
    OptEndlessAnswer,
    OptRate,
    OptNoise,
    OptStallAfter,
    OptStall,
    OptResetEvery,
    OptIdnFromConnection,
};

// A null third field makes getopt_long return the fourth one. It also accepts any unambiguous
// beginning of a name, so --verb works as --verbose, and adding a name can make such a short form
// ambiguous. The row of nulls ends the table both for getopt_long and for the loop in optionName.
const option longOptions[] = {
    {"listen", required_argument, nullptr, OptListen},
    {"address", required_argument, nullptr, OptAddress},
    {"port", required_argument, nullptr, OptPort},
    {"idn", required_argument, nullptr, OptIdn},
    {"pud", required_argument, nullptr, OptPud},
    {"record", required_argument, nullptr, OptRecord},
    {"delay", required_argument, nullptr, OptDelay},
    {"silent", no_argument, nullptr, OptSilent},
    {"garbage", no_argument, nullptr, OptGarbage},
    {"reset-after", required_argument, nullptr, OptResetAfter},
    {"line-end", required_argument, nullptr, OptLineEnd},
    {"vmax", required_argument, nullptr, OptVmax},
    {"imax", required_argument, nullptr, OptImax},
    {"load", required_argument, nullptr, OptLoad},
    {"uinp", required_argument, nullptr, OptUinp},
    {"long-answer", required_argument, nullptr, OptLongAnswer},
    {"trip-after-ms", required_argument, nullptr, OptTripAfter},
    {"max-connections", required_argument, nullptr, OptMaxConnections},
    {"udp-send", required_argument, nullptr, OptUdpSend},
    {"payload", required_argument, nullptr, OptPayload},
    {"count", required_argument, nullptr, OptCount},
    {"interval", required_argument, nullptr, OptInterval},
    {"idn-bytes", required_argument, nullptr, OptIdnBytes},
    {"delay-from", required_argument, nullptr, OptDelayFrom},
    {"endless-answer", required_argument, nullptr, OptEndlessAnswer},
    {"rate", required_argument, nullptr, OptRate},
    {"noise", required_argument, nullptr, OptNoise},
    {"stall-after-ms", required_argument, nullptr, OptStallAfter},
    {"stall-ms", required_argument, nullptr, OptStall},
    {"reset-every-ms", required_argument, nullptr, OptResetEvery},
    {"idn-from-connection", required_argument, nullptr, OptIdnFromConnection},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// Gives the name used in messages. A value from the table yields its long name, even if the short
// letter was typed, so 'v' becomes "--verbose"; another value is shown as a short option.
std::string optionName(int val) {
    for (const option* o = longOptions; o->name; ++o)
        if (o->val == val) return std::string("--") + o->name;
    return std::string("-") + static_cast<char>(val);
}

// Accepts 0 to max and nothing but digits. For an unsigned type from_chars takes no sign and skips
// no blanks, so "-1", "+5" and " 5" fail; "5x" fails because ptr stops before the end, and a
// number too large for the type sets ec.
std::optional<unsigned long> wholeNumber(const std::string& text, unsigned long max) {
    unsigned long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

// Reads through parseNumber, so "1e3" and "0.5" are accepted here although wholeNumber refuses
// them.
std::optional<double> positiveNumber(const std::string& text) {
    auto v = parseNumber(text);
    if (!v || *v <= 0 || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// "HOST:PORT" or "[v6 address]:PORT".
bool splitHostPort(const std::string& text, std::string& host, uint16_t& port) {
    // The last colon is the separator, so an IPv6 address keeps its own: "[::1]:8462" splits into
    // "[::1]" and 8462, and the brackets are then removed.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    // host is written before the port has been checked, so it may have changed even when the
    // result is false; parseOptions then gives up with an error.
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    auto p = wholeNumber(text.substr(colon + 1), 65535);
    if (host.empty() || !p) return false;
    port = static_cast<uint16_t>(*p);
    return true;
}

// make_address reads numeric addresses and looks up no names, so "localhost" is replaced in place
// by the IPv4 loopback address. main later calls the overload of make_address that throws, and
// this check keeps a mistyped address from getting that far.
bool checkListenAddress(std::string& address) {
    if (address == "localhost") address = "127.0.0.1";
    asio::error_code ec;
    (void)asio::ip::make_address(address, ec);
    return !ec;
}

// Separators are dropped before the digits are paired, so "1 2" is the single byte 0x12, while
// "123" is refused for its odd count. Empty text gives an empty vector, which differs from the
// empty optional that reports an error.
std::optional<std::vector<uint8_t>> hexBytes(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == ':') continue;  // "01 02" and "01:02" read as "0102"
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits += c;
    }
    if (digits.size() % 2) return std::nullopt;
    std::vector<uint8_t> bytes;
    // The loop above let only hexadecimal digits through and the count is even, so stoul gets two
    // valid digits and cannot throw.
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

// Finds a swap that begins exactly at this connection. With swaps at 2 and 5, connection 3 gets
// nothing: the result marks a change, not the identity in force. The search runs to the end of the
// list, so the last of several entries for one number wins.
std::optional<std::string> swapAtConnection(const std::vector<IdentitySwap>& swaps, unsigned long connection) {
    std::optional<std::string> found;
    for (const IdentitySwap& s : swaps)
        if (s.from == connection) found = s.identity;
    return found;
}

// After an error the options hold whatever was read up to that point, so a caller has to look at
// error first, as main does. --help does not end the loop; a fault further on still produces an
// error, which main reports instead of the help.
ParsedOptions parseOptions(int argc, char** argv) {
    ParsedOptions result;
    SimOptions& o = result.options;
    UdpSendOptions udp;
    bool udpMode = false;
    std::string udpOnly;  // the first UDP-only option seen, for the error text
    // Stores the message and returns a copy of the result, so that a failed check can leave
    // parseOptions in one statement.
    auto bad = [&](const std::string& message) {
        result.error = message;
        return result;
    };

    optind = 0;  // start afresh, also on a second call
    opterr = 0;  // our own messages
    int c;
    // The ':' at the start of the option string makes getopt_long return ':' for a missing value
    // and '?' for an unknown option, which lets the two have different messages.
    while ((c = getopt_long(argc, argv, ":hv", longOptions, nullptr)) != -1) {
        // optarg is null for an option without a value, and a std::string must not be built from a
        // null pointer.
        const std::string arg = optarg ? optarg : "";
        const std::string name = optionName(c);
        switch (c) {
        case 'h':
            o.help = true;
            break;
        case 'v':
            o.verbose = true;
            break;
        case OptListen: {
            // Port 0 passes here and leaves the choice to the system. --address and --port write
            // the same fields, so whichever comes later on the command line counts.
            if (!splitHostPort(arg, o.address, o.port) || !checkListenAddress(o.address))
                return bad("--listen wants ADDRESS:PORT with a numeric address, not '" + arg + "'");
            break;
        }
        case OptAddress:
            o.address = arg;
            if (!checkListenAddress(o.address)) return bad("--address wants a numeric address, not '" + arg + "'");
            break;
        case OptPort: {
            auto p = wholeNumber(arg, 65535);
            if (!p) return bad("--port wants a number from 0 to 65535, not '" + arg + "'");
            o.port = static_cast<uint16_t>(*p);
            break;
        }
        case OptIdn:
            o.model.identity = arg;
            break;
        case OptPud:
            o.model.userData = arg;
            break;
        case OptRecord:
            if (arg.empty()) return bad("--record wants a file name or '-'");
            o.recordPath = arg;
            break;
        case OptDelay: {
            auto v = wholeNumber(arg, 3600000);
            if (!v) return bad("--delay wants milliseconds (0 to 3600000), not '" + arg + "'");
            o.delay = std::chrono::milliseconds(*v);
            break;
        }
        case OptSilent:
            o.silent = true;
            break;
        case OptGarbage:
            o.model.garbage = true;
            break;
        case OptResetAfter: {
            auto v = wholeNumber(arg, 1000000000);
            if (!v || *v == 0) return bad("--reset-after wants a number of lines from 1, not '" + arg + "'");
            o.resetAfter = *v;
            break;
        }
        case OptLineEnd:
            if (arg == "cr")
                o.lineEnd = "\r";
            else if (arg == "lf")
                o.lineEnd = "\n";
            else if (arg == "crlf")
                o.lineEnd = "\r\n";
            else
                return bad("--line-end wants cr, lf or crlf, not '" + arg + "'");
            break;
        case OptVmax:
        case OptImax:
        case OptLoad: {
            // The three options share this check, and c picks the field that receives the value.
            // Another option added to this case needs its own arm below, or its value would end up
            // in loadOhms.
            auto v = positiveNumber(arg);
            if (!v) return bad(name + " wants a number above 0, not '" + arg + "'");
            (c == OptVmax ? o.model.voltMax : c == OptImax ? o.model.currMax : o.model.loadOhms) = *v;
            break;
        }
        case OptNoise: {
            auto v = positiveNumber(arg);
            if (!v || *v > 100) return bad("--noise wants a percentage above 0 and up to 100, not '" + arg + "'");
            o.model.noisePercent = *v;
            break;
        }
        case OptUinp: {
            auto v = wholeNumber(arg, 255);
            if (!v) return bad("--uinp wants a number from 0 to 255, not '" + arg + "'");
            o.model.userInputs = static_cast<unsigned>(*v);
            break;
        }
        case OptLongAnswer: {
            // The product is 268435456, the limit named in the message.
            auto v = wholeNumber(arg, 256ul * 1024 * 1024);
            if (!v) return bad("--long-answer wants a number of bytes up to 268435456, not '" + arg + "'");
            o.model.longAnswer = *v;
            break;
        }
        case OptIdnBytes: {
            auto v = wholeNumber(arg, 256ul * 1024 * 1024);
            if (!v) return bad("--idn-bytes wants a number of bytes up to 268435456, not '" + arg + "'");
            o.model.identityBytes = *v;
            break;
        }
        case OptDelayFrom:
        case OptEndlessAnswer: {
            auto v = wholeNumber(arg, 1000000000);
            if (!v || *v == 0) return bad(name + " wants a line number from 1, not '" + arg + "'");
            (c == OptDelayFrom ? o.delayFrom : o.endlessFrom) = *v;
            break;
        }
        case OptTripAfter: {
            // The limit is 24 hours in milliseconds and fits a 32-bit long, so the cast below
            // keeps the value.
            auto v = wholeNumber(arg, 86400000);
            if (!v) return bad("--trip-after-ms wants milliseconds, not '" + arg + "'");
            o.tripAfterMs = static_cast<long>(*v);
            break;
        }
        case OptStallAfter:
        case OptStall:
        case OptResetEvery: {
            auto v = wholeNumber(arg, 86400000);
            // Of these three only --reset-every-ms refuses 0, and the message adds "from 1" for it
            // alone.
            if (!v || (c == OptResetEvery && *v == 0))
                return bad(name + " wants milliseconds" + (c == OptResetEvery ? " from 1" : "") + ", not '" + arg +
                           "'");
            (c == OptStallAfter ? o.stallAfterMs : c == OptStall ? o.stallMs : o.resetEveryMs) = static_cast<long>(*v);
            break;
        }
        case OptIdnFromConnection: {
            const auto eq = arg.find('=');
            // The first '=' separates number and text, so "2=a=b" gives connection 2 the text
            // "a=b". Without an '=' the check below returns early; otherwise eq + 1 would wrap to
            // 0 and the whole argument would be taken as the text.
            const auto n = eq == std::string::npos ? std::nullopt : wholeNumber(arg.substr(0, eq), 1000000000);
            if (!n || *n == 0) return bad("--idn-from-connection wants N=TEXT with N from 1, not '" + arg + "'");
            o.identitySwaps.push_back({*n, arg.substr(eq + 1)});
            break;
        }
        case OptMaxConnections: {
            auto v = wholeNumber(arg, 1000000000);
            if (!v || *v == 0) return bad("--max-connections wants a number from 1, not '" + arg + "'");
            o.maxConnections = *v;
            break;
        }
        case OptUdpSend:
            // splitHostPort lets port 0 through for listening, but a datagram needs a real
            // destination port, so 0 is refused here.
            if (!splitHostPort(arg, udp.host, udp.port) || udp.port == 0)
                return bad("--udp-send wants HOST:PORT with a port from 1, not '" + arg + "'");
            udpMode = true;
            break;
        case OptPayload: {
            auto bytes = hexBytes(arg);
            if (!bytes) return bad("--payload wants pairs of hexadecimal digits, not '" + arg + "'");
            udp.payload = std::move(*bytes);
            // Only noted, not refused, because --udp-send may still follow; the check after the
            // loop decides.
            if (udpOnly.empty()) udpOnly = name;
            break;
        }
        case OptCount: {
            auto v = wholeNumber(arg, 100000000);
            if (!v) return bad("--count wants a number from 0 to 100000000, not '" + arg + "'");
            udp.count = *v;
            if (udpOnly.empty()) udpOnly = name;
            break;
        }
        case OptInterval: {
            auto v = wholeNumber(arg, 3600000);
            if (!v) return bad("--interval wants milliseconds, not '" + arg + "'");
            udp.interval = std::chrono::milliseconds(*v);
            if (udpOnly.empty()) udpOnly = name;
            break;
        }
        case OptRate: {
            auto v = wholeNumber(arg, 10000000);
            if (!v || *v == 0) return bad("--rate wants datagrams a second from 1 to 10000000, not '" + arg + "'");
            udp.rate = *v;
            if (udpOnly.empty()) udpOnly = name;
            break;
        }
        case ':':
            return bad("option " + optionName(optopt) + " needs a value");
        default: {
            // For an unknown long option optopt is 0, and optind has already moved past it, so the
            // argument before optind is the text as typed. For an unknown letter optopt holds that
            // letter; in a group such as "-xv" optind has not moved on yet and would point to the
            // wrong argument.
            const std::string given = optind > 0 && optind <= argc ? argv[optind - 1] : "?";
            if (optopt >= 256) return bad("option " + optionName(optopt) + " takes no value");
            const bool shortOption = optopt > 0;
            return bad("unknown option '" + (shortOption ? std::string("-") + static_cast<char>(optopt) : given) + "'");
        }
        }
    }
    // getopt_long leaves arguments that are not options from optind onwards; none are expected,
    // and the first one is named.
    if (optind < argc) return bad(std::string("unexpected argument '") + argv[optind] + "'");
    // A negative value means not given, since the options themselves store 0 or more. That keeps
    // --stall-after-ms 0 distinct from leaving the option out.
    if (o.stallMs >= 0 && o.stallAfterMs < 0) return bad("--stall-ms belongs to --stall-after-ms");
    if (!udpOnly.empty() && !udpMode) return bad(udpOnly + " belongs to --udp-send");
    // Only a pause above 0 clashes, so --interval 0 may stand next to --rate.
    if (udp.rate && udp.interval.count() > 0) return bad("--rate and --interval exclude each other");
    // Set last, after the checks have passed: main takes the presence of udp as the choice to send
    // datagrams instead of starting the server.
    if (udpMode) o.udp = std::move(udp);
    return result;
}

// A raw string keeps line breaks and quotation marks as typed. It ends at the first closing
// parenthesis directly followed by a quotation mark, so that pair must not appear inside the text.
std::string usageText() {
    return R"(Usage: psusim [OPTION]...
       psusim --udp-send HOST:PORT [--payload HEX] [--count N] [--interval MS | --rate N]

A simulated programmable DC power supply that answers SCPI lines over TCP, one
connection at a time. Once it listens it prints one line to standard output:
  psusim listening on ADDRESS:PORT
(an IPv6 address in brackets), so a caller that asked for port 0 learns the port.

Listening:
      --listen ADDRESS:PORT  address and port to listen on (default 127.0.0.1:8462)
      --address ADDRESS      address only
      --port PORT            port only; 0 lets the system choose
      --max-connections N    end after N connections have closed

The supply:
      --idn TEXT             answer to *IDN? (default made from the ratings,
                             "DELTA SIM,PS 70-24,SIM000001,psusim 1.0")
      --idn-bytes BYTES      pad the answer to *IDN? to BYTES bytes (a huge identity)
      --idn-from-connection N=TEXT
                             from the N-th connection on (the first is 1) another
                             supply stands at the address: it starts as from
                             power-on (set-points 0, output off) and answers
                             *IDN? with TEXT; may be given again for later
                             connections, e.g. --idn-from-connection 2=TEXT
      --pud TEXT             answer to *PUD?
      --vmax VOLTS           maximum voltage (default 70)
      --imax AMPERES         maximum current (default 24)
      --load OHMS            resistive load on the output (default 10)
      --uinp N               user-input register, 0 to 255 (default 0)
      --trip-after-ms MS     trip the protection MS ms after each connection opens
      --noise PERCENT        measured voltage and current wander by up to PERCENT %
                             of their value, as a real supply's readings do

Faults:
      --delay MS             send every answer MS ms after its line arrived
      --delay-from N         ... from the N-th line of each connection on (default 1)
      --silent               never answer
      --garbage              answer fields that are no numbers (the identity stays)
      --reset-after N        reset the connection (RST) when its N-th line arrives;
                             that line is recorded but not carried out
      --line-end cr|lf|crlf  line end of the answers (default crlf)
      --long-answer BYTES    pad answers to lines with a measurement to BYTES bytes
      --endless-answer N     from the N-th line of each connection on, the answer is
                             one endless line: bytes without a line end, about
                             30 MB a second as long as the client takes them
      --stall-after-ms MS    MS ms after each connection opens, stop answering (a
                             pulled cable): lines are still read and recorded,
                             their answers are dropped
      --stall-ms MS          ... for MS ms, then answer again (default: for the
                             rest of the connection)
      --reset-every-ms MS    reset (RST) each connection MS ms after it opened,
                             then wait for the next one

Traffic record:
      --record FILE          write every received line to FILE ("-": standard
                             output) as "<ms> <line>": milliseconds of the system's
                             monotonic clock (CLOCK_MONOTONIC) with three decimals,
                             right-aligned in at least 12 characters, one blank,
                             the line as received.
                             Each entry is flushed before the line is answered.

UDP sender (sends, then exits 0):
      --udp-send HOST:PORT   where to send the datagrams
      --payload HEX          their bytes, e.g. 0102030405 (default: empty)
      --count N              how many (default 1)
      --interval MS          pause between two datagrams (default 0)
      --rate N               N datagrams a second instead (a flood: 30000)

  -v, --verbose              report connections on standard error
  -h, --help                 show this text

Besides the supply's commands it takes these test commands:
  SIM:TRIP [CAUSES]          trip the protection now (causes bits, default 1)
  SIM:UINPut N | SIM:UINPut? set or read the user-input register
  SIM:LOAD OHMS | SIM:LOAD?  change or read the load
  SIM:ECHO? TEXT             answer TEXT

Exit status: 0 when ended by SIGTERM or SIGINT, by --max-connections or after
sending; 1 when it cannot listen, record or send; 2 for a wrong command line.
)";
}

}  // namespace psusim
