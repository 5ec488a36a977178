#include "link/resume_check.h"

#include <array>
#include <cmath>
#include <limits>

#include "link/scpi_text.h"
#include "util/text_bounds.h"

namespace psu {

namespace {

// An identity in a message: one line, and a huge answer does not make a huge line.
constexpr std::size_t identityTextLimit = 256;

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Maker, model and serial; missing ones are empty.
std::array<std::string_view, 3> unitFields(std::string_view identity) {
    std::array<std::string_view, 3> fields{};
    for (std::string_view& field : fields) {
        const std::size_t comma = identity.find(',');
        field = trimmed(identity.substr(0, comma));
        if (comma == std::string_view::npos) break;
        identity.remove_prefix(comma + 1);
    }
    return fields;
}

std::string numberOrUnknown(std::string_view text, std::string_view unit) {
    const double value = parseNumber(text, std::numeric_limits<double>::quiet_NaN());
    return (std::isnan(value) ? std::string("?") : fixed2(value)) + " " + std::string(unit);
}

std::string outputText(std::string_view text) {
    const std::string_view t = trimmed(text);
    if (t == "1" || t == "ON" || t == "on") return "output on";
    if (t == "0" || t == "OFF" || t == "off") return "output off";
    return "output ?";
}

}  // namespace

HandshakeKind reconnectHandshake(bool sequenceRunning, const std::string& acceptedIdentity) {
    // A run without a known supply still gets no reset: the comparison then refuses
    // whatever answers, which stops the run rather than resume it blindly.
    return sequenceRunning ? HandshakeKind::resuming(acceptedIdentity) : HandshakeKind::fresh();
}

bool sameSupply(std::string_view answered, std::string_view expected) {
    return unitFields(answered) == unitFields(expected);
}

std::string differentSupplyText(std::string_view address, std::string_view answered, std::string_view runSupply) {
    return "A different supply answered at " + std::string(address) + ": " +
           boundedLabelText(answered, identityTextLimit) +
           " (the run's supply: " + boundedLabelText(runSupply, identityTextLimit) + ")";
}

std::string readBackText(std::string_view answer) {
    const auto fields = splitFields(answer);
    std::string text = "Before resuming, the supply held " + numberOrUnknown(fields[0], "V") + ", " +
                       numberOrUnknown(fields[1], "A") + ", " + outputText(fields[2]);
    // What could not be read is shown as it came.
    if (text.find('?') != std::string::npos)
        text += " (it answered \"" + boundedLabelText(answer, identityTextLimit) + "\")";
    return text;
}

std::string refusedReconnectText(int attempt, std::string_view answered) {
    return "Reconnect attempt " + std::to_string(attempt) +
           " failed: the supply that answered is not accepted (no \"DELTA\" in its identity: " +
           boundedLabelText(answered, identityTextLimit) + "); no further tries";
}

}  // namespace psu
