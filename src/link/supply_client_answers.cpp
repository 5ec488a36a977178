// Answers matched to questions: the client thread's questions, and how it gets
// back in step after one of them went unanswered (see the header).

#include <algorithm>
#include <cctype>
#include <chrono>

#include "link/scpi_text.h"
#include "link/supply_client_thread.h"

namespace psu {

using namespace std::chrono_literals;

namespace {

// "*IDN?" in any case: a question whose answer is the identity.
bool isIdentification(std::string_view question) {
    return question.size() == scpi::identify.size() &&
           std::equal(question.begin(), question.end(), scpi::identify.begin(),
                      [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

std::string SupplyClientThread::ask(std::string_view question, std::error_code& ec) {
    discardStrayLines();
    const int64_t asked = tickCount();
    sendLine(question);
    const auto timeout = std::chrono::milliseconds(ctx_.link->receiveTimeoutMs.load());
    const bool identification = isIdentification(question);
    std::string answer;
    for (;;) {
        const int64_t left = asked + timeout.count() - tickCount();
        answer = recvWatched(ec, std::chrono::milliseconds(std::max<int64_t>(0, left)));
        if (ec || identification) break;
        // The identity answers no other question: it is a marker's, come after the
        // link was back in step, and is skipped rather than taken for this answer.
        if (!identity_.empty() && answer == identity_) {
            if (markersUnanswered_ > 0) --markersUnanswered_;
            continue;
        }
        // This question's answer: answers come in order, so every marker sent before
        // it has been answered or lost on the way, and nothing else is due.
        markersUnanswered_ = 0;
        strayPossible_ = false;
        break;
    }
    if (isTimeout(ec)) {
        ctx_.link->health.answerTimedOut();
        fallOutOfStep(asked);
    }
    return answer;
}

void SupplyClientThread::fallOutOfStep(int64_t askedAtTick) {
    if (outOfStep_) return;
    outOfStep_ = true;
    discardedLines_ = 0;
    // Markers still on their way were sent before the question now unanswered: their
    // answers come before its answer and cannot end this resynchronisation.
    staleMarkers_ = markersUnanswered_;
    // Silence counts from the question that went unanswered, as it does from a poll.
    if (waitingSince_ < 0) waitingSince_ = askedAtTick;
    statusText_ = "Answer late or missing: resynchronising with *IDN?";
    showStatus();
}

// A marker per try: one that a supply never answers (its answers lost on the way)
// cannot keep the link out of step for ever; the markers that are answered late
// are counted, so their answers are told from the one that ends the resynchronisation.
bool SupplyClientThread::resynchronise() {
    sendLine(scpi::identify);
    ++markersUnanswered_;
    const int64_t deadline = tickCount() + ctx_.link->receiveTimeoutMs.load();
    for (;;) {
        const int64_t left = deadline - tickCount();
        if (left <= 0 || terminated_) return false;
        std::error_code ec;
        const std::string line = recvWatched(ec, std::chrono::milliseconds(left));
        if (isTimeout(ec)) ctx_.link->health.answerTimedOut();
        if (ec) return false;  // a time-out, or an error that the receive has reported
        if (line == identity_) {
            if (markersUnanswered_ > 0) --markersUnanswered_;
            if (staleMarkers_ == 0) break;
            --staleMarkers_;
        }
        ++discardedLines_;
    }
    outOfStep_ = false;
    waitingSince_ = -1;  // the supply answers: no silence, whatever it costs the next poll
    statusText_ = "Resynchronised: " + std::to_string(discardedLines_) + " late line(s) discarded";
    showStatus();
    return true;
}

bool SupplyClientThread::catchUp() {
    while (outOfStep_) {
        if (terminated_) return false;
        if (resynchronise()) break;
        // A broken connection: the loop's passes report it and ask for the end, as they always did.
        const std::error_code e = socket_.lastError();
        if (e && !isTimeout(e)) return false;
    }
    return !terminated_;
}

void SupplyClientThread::discardStrayLines() {
    // Only what is here already. The socket itself is looked at only after a line
    // whose answer was not read (a command, a marker): a poll after a poll costs
    // no system call.
    const bool look = strayPossible_;
    strayPossible_ = false;
    std::string line;
    while ((socket_.hasBuffered() || (look && socket_.canRead(0ms))) && !socket_.recvLine(line, 1ms))
        if (line == identity_ && markersUnanswered_ > 0) --markersUnanswered_;
}

}  // namespace psu
