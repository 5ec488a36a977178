#pragma once
// A connection that resumes a run must find the supply the run was on, and must
// not disturb it: no reset, which would switch its output off in the middle of
// the run. What tells one unit from another is the identity answer's first three
// fields (maker, model, serial); the fourth, the firmware, may change with an update.

#include <string>
#include <string_view>

namespace psu {

// How a connection greets the supply.
struct HandshakeKind {
    // Fresh: "*rst", then any supply that identifies as one we drive.
    // Resume: "*CLS" only, and on only with the supply that answered expectedIdentity.
    bool resume = false;
    std::string expectedIdentity;

    static HandshakeKind fresh() { return {}; }
    static HandshakeKind resuming(std::string identity) { return {true, std::move(identity)}; }
};

// A reconnect during a run resumes it on the supply it was on (the identity of the
// last accepted connection); outside a run a reconnect starts afresh.
HandshakeKind reconnectHandshake(bool sequenceRunning, const std::string& acceptedIdentity);

// Whether two answers to "*IDN?" name the same unit: their first three
// comma-separated fields, blanks around each removed, are equal; a missing field
// counts as empty, so an answer always names the unit that gave it.
bool sameSupply(std::string_view answered, std::string_view expected);

// "A different supply answered at <address>: <identity> (the run's supply: <identity>)";
// address is "host:port". Identities are cut to one line of a few hundred bytes.
std::string differentSupplyText(std::string_view address, std::string_view answered, std::string_view runSupply);

// The supply's answer to the read-back before a resume ("sour:volt?;sour:curr?;outp?")
// as one line of the events file: what it held before the run's set-points went out.
std::string readBackText(std::string_view answer);

// The events file's line for a reconnect whose supply was refused (no "DELTA"):
// "Reconnect attempt <n> failed: ..." as the other failed tries, and that no more come.
std::string refusedReconnectText(int attempt, std::string_view answered);

}  // namespace psu
