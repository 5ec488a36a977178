#include "link/supply_client_thread.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "link/last_gasp.h"
#include "link/scpi_text.h"
#include "util/text_bounds.h"

namespace psu {

using namespace std::chrono_literals;

namespace {

// An ending thread says farewell to a lost link: the answer is not waited for longer.
constexpr std::chrono::milliseconds lostFarewellTimeout{1000};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

}  // namespace

std::shared_ptr<SupplyClientThread> SupplyClientThread::create(LinkContext ctx, std::string host, HandshakeKind kind) {
    return std::shared_ptr<SupplyClientThread>(
        new SupplyClientThread(std::move(ctx), std::move(host), std::move(kind)));
}

SupplyClientThread::SupplyClientThread(LinkContext ctx, std::string host, HandshakeKind kind)
    : ctx_(std::move(ctx)), kind_(std::move(kind)), statusText_(std::move(host)) {}

SupplyClientThread::~SupplyClientThread() { closeSocket(); }

void SupplyClientThread::start() {
    auto self = shared_from_this();
    ctx_.link->threadStarted();
    // Detached: nobody waits for a connection to end; the thread frees itself.
    std::thread([self] {
        self->raisePriority();
        self->execute();
        auto link = self->ctx_.link;
        link->threadEnded();
    }).detach();
}

// As high as the system lets an ordinary thread go; the default is kept otherwise.
// The short waits of a pass should last what they say, so no timer slack either.
void SupplyClientThread::raisePriority() {
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, -10);
    (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    (void)::prctl(PR_SET_NAME, "psu link", 0UL, 0UL, 0UL);  // for profilers and the benches
}

void SupplyClientThread::showStatus() {
    auto& link = *ctx_.link;
    auto& reports = *ctx_.reports;
    // A megabyte answer would stall the log for seconds: the owner gets a bounded line.
    const std::string line = boundedLogText(statusText_);
    reports.synchronize([&link, &reports, &line] {
        if (link.pendingStatus.empty())
            link.pendingStatus = line;
        else
            link.pendingStatus += "\r\n" + line;
        reports.statusPending();
    });
}

void SupplyClientThread::report(const std::string& answer) {
    statusText_ = answer;
    showStatus();
}

void SupplyClientThread::sendLine(std::string_view command) {
    strayPossible_ = true;  // until its answer, if it has one, has been read
    std::string bytes(command);
    bytes += "\r\n";
    // Nothing goes out after a last-gasp farewell: it reads as the broken pipe it is.
    const FarewellSendPermit permit(socket_.nativeHandle());
    auto ec = permit ? socket_.send(bytes, std::chrono::milliseconds(ctx_.link->receiveTimeoutMs.load()))
                     : std::make_error_code(std::errc::broken_pipe);
    if (ec && !isTimeout(ec)) {
        statusText_ = "Send error: " + std::to_string(errorNumber(ec)) + "\t" + ec.message();
        showStatus();
        linkFailed(lostReasonText(ec, true));
        // A thread that ends itself for a reconnect leaves the connection to the owner.
        if (!endingForLoss_) ctx_.reports->disconnectWanted();
    }
}

std::string SupplyClientThread::recvLine() {
    std::error_code ec;
    return recvWatched(ec);
}

std::string SupplyClientThread::recvLineFor(std::chrono::milliseconds timeout, std::error_code& ec) {
    std::string answer;
    ec = socket_.recvLine(answer, timeout);
    if (ec) {
        answer.clear();
        if (!isTimeout(ec)) {
            statusText_ = "Recv error: " + std::to_string(errorNumber(ec)) + "\t" + ec.message();
            showStatus();
            linkFailed(lostReasonText(ec, false));
        }
    }
    return answer;
}

std::string SupplyClientThread::recvWatched(std::error_code& ec) {
    return recvWatched(ec, std::chrono::milliseconds(ctx_.link->receiveTimeoutMs.load()));
}

std::string SupplyClientThread::recvWatched(std::error_code& ec, std::chrono::milliseconds timeout) {
    const int64_t start = tickCount();
    const int64_t silentAt = waitingSince_ + silenceLimitMs;
    // Any receive may be the one during which the silence runs out (the protection
    // reads that unparsable polls ask for, say), not only a poll's.
    if (waitingSince_ < 0 || silenceReported_ || terminated_ || silentAt >= start + timeout.count())
        return recvLineFor(timeout, ec);
    // Two waits that add up to the one receive: the first ends when the silence does.
    std::string answer = recvLineFor(std::chrono::milliseconds(std::max<int64_t>(0, silentAt - start)), ec);
    if (!isTimeout(ec)) return answer;
    silenceReported_ = true;
    linkFailed(silenceReasonText());
    if (endingForLoss_) return answer;
    const int64_t left = start + timeout.count() - tickCount();
    return recvLineFor(std::chrono::milliseconds(std::max<int64_t>(0, left)), ec);
}

void SupplyClientThread::linkFailed(const std::string& reason) {
    // An ending thread (the user's Disconnect, or already ending for a reconnect) has nothing to report.
    if (terminated_) return;
    auto& link = *ctx_.link;
    if (reason != silenceReasonText()) link.health.errorSeen();
    const bool newlyLost = link.health.markLost(tickCount(), reason);
    if (link.reconnect) {
        endingForLoss_ = true;
        terminated_ = true;
        // The run time stops here; the next connection counts on from this point.
        if (ranLoop_) {
            const int64_t left = static_cast<int64_t>(link.threadSide.nextSecondTick.load()) - tickCount();
            link.threadSide.secondLeftMs = std::clamp<int64_t>(left, 0, 1000);
        }
        ctx_.reports->linkLost(this, true);
    } else if (newlyLost) {
        ctx_.reports->linkLost(this, false);
    }
}

void SupplyClientThread::execute() {
    // Connect and identify the supply.
    const std::string host = statusText_;
    pendingLog_ = host;
    statusText_ = "Starting...";
    showStatus();
    auto ec = socket_.connect(host, std::to_string(ctx_.link->supplyPort.load()), connectTimeout);
    if (ec) {
        statusText_ = "Connection error:" + std::to_string(errorNumber(ec));
        // A name that does not resolve says why beside its number.
        if (isResolverError(ec)) statusText_ += " " + ec.message();
        showStatus();
        if (ctx_.link->reconnect) {
            // Nothing to hand back: the owner tries again later.
            linkFailed("connection error " + std::to_string(errorNumber(ec)) + " " + ec.message());
            closeSocket();
            return;
        }
        ctx_.reports->disconnectWanted();
    } else {
        ctx_.link->health.connectionStarted();
        statusText_ = "Connected...";
        showStatus();
        bool goOn = false;
        try {
            goOn = handshake();
        } catch (...) {
            goOn = false;
        }
        if (!goOn) {
            closeSocket();
            return;
        }
    }

    // One mailbox command per pass until told to end; not entered when the end
    // came during the handshake.
    if (!terminated_) {
        statusText_ = "Running...";
        showStatus();
        const int64_t left = ctx_.link->threadSide.secondLeftMs.exchange(-1);
        ctx_.link->threadSide.nextSecondTick = static_cast<uint64_t>(tickCount() + (left >= 0 ? left : 1000));
        lastReportTick_ = lastPollTick_ = nextStatusTick_ = tickCount();
        // A handshake that ended out of step keeps counting the silence.
        if (!outOfStep_) waitingSince_ = -1;
        ranLoop_ = true;
        clientPacer_ = ClientLinePacer(tickMicros());
        ctx_.link->loopStarted();
        while (!terminated_) runPass();
        // Lines of script clients that no connection will send: their clients hear so now.
        for (const auto& line : ctx_.link->loopEnded())
            settleClientLine(*line, {ClientLineOutcome::Kind::notConnected, {}});
    }

    endSequence();
}

void SupplyClientThread::closeSocket() {
    withdrawFarewellSocket(socket_.nativeHandle());
    socket_.close();
}

// Identify and configure the supply. Nothing but "*rst" (or on a resume "*CLS") and
// "*IDN?" goes to a supply before it has said that it is one we drive. Returns false
// when it has not (the thread then ends at once, without a farewell: we do not know
// what it is). After that, an end request cuts the handshake short at the next step
// (true: the end sequence then runs), so a slow supply is never left in remote control
// by an ending program.
bool SupplyClientThread::handshake() {
    auto& dev = *ctx_.dev;
    auto& link = *ctx_.link;
    if (terminated_) return false;
    // The greeting and the identification are one step: an end requested in it still
    // waits for the identity, so that a supply we drive gets its farewell.
    if (kind_.resume) {
        // The run goes on on this supply: its output and set-points stay as they are.
        sendLine(scpi::resumeClear);
    } else {
        sendLine(scpi::reset);
        sleepMs(500);
    }
    sendLine(scpi::identify);
    std::error_code ec;
    std::string answer = recvLineFor(std::chrono::milliseconds(link.receiveTimeoutMs.load()), ec);
    if (ec) {
        notIdentified(ec);
        return false;
    }
    if (!acceptIdentity(answer)) return false;
    identity_ = answer;
    // From here on a crash, too, hands the supply back.
    publishFarewellSocket(socket_.nativeHandle());

    auto& reports = *ctx_.reports;
    if (kind_.resume) {
        // What the supply held while the link was down, for the record; the owner
        // sends the run's set-points once the limits are known, as after a fresh start.
        if (!catchUp()) return true;
        answer = ask(scpi::readBack, ec);
        reports.synchronize([&] { reports.settingsReadBack(this, answer); });
        report(answer);
    }

    // Each step waits until the link is in step: a late answer is never taken for the next one's.
    if (!catchUp()) return true;
    answer = ask(scpi::pud, ec);
    reports.synchronize([&] {
        dev.setUserData(answer);
        reports.identityRead(IdentityField::userData);
    });
    report(answer);

    if (!catchUp()) return true;
    report(ask(scpi::remote, ec));

    if (!catchUp()) return true;
    sendLine(scpi::serviceEnable);
    sendLine(scpi::protPtr);
    sendLine(scpi::protEnable);
    report(ask(scpi::errorQuery, ec));

    if (!catchUp()) return true;
    report(ask(scpi::errorQuery, ec));

    if (!catchUp()) return true;
    answer = ask(scpi::voltMaxQuery, ec);
    link.threadSide.maxVoltage = parseNumber(answer, limitDefault);
    report(answer);

    if (!catchUp()) return true;
    answer = ask(scpi::currMaxQuery, ec);
    link.threadSide.maxCurrent = parseNumber(answer, limitDefault);
    report(answer);

    statusText_ = "Max volt:" + fixed2(link.threadSide.maxVoltage) + " Max_Amp:" + fixed2(link.threadSide.maxCurrent);
    showStatus();
    link.setLimits(link.threadSide.maxVoltage, link.threadSide.maxCurrent);
    reports.limitsKnown();
    // Identified and configured: a connection worth offering at the next start.
    reports.supplyAccepted(this);
    return true;
}

bool SupplyClientThread::acceptIdentity(const std::string& answer) {
    auto& dev = *ctx_.dev;
    auto& reports = *ctx_.reports;
    const auto showIdentity = [&] {
        reports.synchronize([&] {
            dev.setIdentity(answer);
            reports.identityRead(IdentityField::identity);
        });
    };
    // On a resume the identity shown stays the run's until the supply proves to be it.
    if (!kind_.resume) showIdentity();
    report(answer);
    if (upper(answer).find("DELTA") == std::string::npos) {
        statusText_ = "No Delta PSU, exiting...";
        showStatus();
        reports.synchronize([&] { reports.supplyRefused(this, answer); });
        reports.disconnectWanted();
        return false;
    }
    if (kind_.resume) {
        if (!sameSupply(answer, kind_.expectedIdentity)) {
            reports.synchronize([&] { reports.supplyMismatch(this, answer); });
            return false;
        }
        showIdentity();
    }
    return true;
}

void SupplyClientThread::notIdentified(std::error_code ec) {
    const std::string reason =
        isTimeout(ec) ? notIdentifiedReasonText(ctx_.link->receiveTimeoutMs.load()) : std::string("no answer to *IDN?");
    statusText_ = "Supply not identified: " + reason;
    showStatus();
    // A receive error has reported the lost link already (and with reconnecting on,
    // ended the thread for another try).
    if (endingForLoss_) return;
    if (ctx_.link->reconnect) {
        linkFailed(reason);  // a failed try: the owner tries again later
        return;
    }
    ctx_.reports->disconnectWanted();
}

void SupplyClientThread::runPass() {
    auto& threadSide = ctx_.link->threadSide;
    // Out of step, the queued commands wait: the pass only works at getting back in step.
    const bool inStep = !outOfStep_;
    if (inStep) {
        QueuedCommand next = ctx_.link->takePassCommand(clientPacer_.mayTake(tickMicros()));
        command_ = next.code;
        commandText_ = std::move(next.text);
        clientLine_ = std::move(next.clientLine);
    }
    sleepMs(1);

    // One second per pass at most, so seconds lost in a long pass are caught up later.
    const auto now = static_cast<uint64_t>(tickCount());
    if (now >= threadSide.nextSecondTick) {
        if (threadSide.sequenceRunning) ++threadSide.runSeconds;
        threadSide.nextSecondTick += 1000;
    }

    if (!inStep) {
        resynchronise();
        if (!pendingLog_.empty()) {
            statusText_ = pendingLog_;
            pendingLog_.clear();
            showStatus();
        }
        return;
    }

    switch (command_) {
    case mailbox::poll:
        poll();
        break;
    case mailbox::sendText:
        sendLine(commandText_);
        break;
    case mailbox::recvDiscard: {
        std::error_code ec;
        const int64_t asked = tickCount();
        (void)recvWatched(ec);
        if (isTimeout(ec)) fallOutOfStep(asked);
        break;
    }
    case mailbox::sendAndLog: {
        std::error_code ec;
        std::string answer = ask(commandText_, ec);
        pendingLog_ = std::to_string(lastError_) + "\t" + answer;
        break;
    }
    case mailbox::detailedOn:
        detailed_ = true;
        break;
    case mailbox::detailedOff:
        detailed_ = false;
        break;
    case mailbox::pulseBurst:
        for (int i = 0; i <= 51; ++i) {
            sendLine(i % 2 ? scpi::outputOff : scpi::outputOn);
            sleepMs(10);
        }
        break;
    case mailbox::pulsingOn:
        pulsing_ = true;
        break;
    case mailbox::pulsingOff:
        pulsing_ = false;
        break;
    case mailbox::protRead:
        protectionRead();
        break;
    case mailbox::clientLine:
        if (clientLine_) carryOutClientLine(*clientLine_);
        clientLine_.reset();
        // The poll of this pass all the same: a client line never takes a poll's place.
        if (!outOfStep_ && !endingForLoss_) poll();
        break;
    case mailbox::idle:
        sleepMs(10);
        break;
    default:
        break;
    }

    if (!pendingLog_.empty()) {
        statusText_ = pendingLog_;
        pendingLog_.clear();
        showStatus();
    }
}

// The measurement poll: user outputs out, measurements and conditions back.
void SupplyClientThread::poll() {
    auto& link = *ctx_.link;
    auto& threadSide = link.threadSide;
    const int64_t t = tickCount();
    const int phase = static_cast<int>((t / 600) % 2);
    uint8_t userOutputs = static_cast<uint8_t>(threadSide.outputMask & 0xFF);
    if (phase == 0 && threadSide.sequenceRunning)
        userOutputs = static_cast<uint8_t>(threadSide.outputMask & ~threadSide.blinkMask & 0xFF);
    threadSide.sentUserOutputs = userOutputs;
    ++threadSide.pollPasses;

    if (waitingSince_ < 0) waitingSince_ = t;
    const int64_t sentUs = tickMicros();
    std::error_code ec;
    const std::string answer = ask(pollLine(pulsing_, phase, userOutputs), ec);
    // Ending for a reconnect: the windows keep the last measurements, shown as stale.
    if (endingForLoss_) return;
    if (!ec) {
        waitingSince_ = -1;
        silenceReported_ = false;
        if (link.health.pollAnswered(sentUs, tickMicros(), tickCount())) ctx_.reports->linkRestored(this);
    }

    const auto fields = splitFields(answer);
    threadSide.measuredVoltage = parseNumber(fields[0], measDefault);
    threadSide.measuredCurrent = parseNumber(fields[1], measDefault);
    threadSide.inputCondition = parseInteger(fields[2], condDefault);
    threadSide.shutdownCondition = parseInteger(fields[3], condDefault);

    if (detailed_) {
        // The answer bounded on its own, so the values read from it stay in view.
        pendingLog_ = std::to_string(lastError_) + " [" + boundedLogText(answer, logEntryLimit / 2) + "] " +
                      fixed2(threadSide.measuredVoltage) + " " + fixed2(threadSide.measuredCurrent) + " " +
                      std::to_string(threadSide.inputCondition) + " " + std::to_string(threadSide.shutdownCondition);
    }
    lastError_ = errorNumber(socket_.lastError());
    link.exchange();

    if (threadSide.shutdownCondition & 1) ctx_.reports->protectionTripped();

    const int64_t d1 = t - lastReportTick_;
    const int64_t d2 = t - lastPollTick_;
    if (d1 > 100) {
        ctx_.reports->measurementsReady(static_cast<int>(d1));
        lastReportTick_ = t;
    } else if (nextStatusTick_ < t) {
        if (d2 > 1) ctx_.reports->pollTimed(static_cast<int>(d2));
        nextStatusTick_ = t + 100;
    }
    lastPollTick_ = t;
}

void SupplyClientThread::carryOutClientLine(ClientLine& line) {
    // Its client has gone or given up: nothing is sent, so nothing can answer late.
    if (line.withdrawn) return;
    const int64_t startUs = tickMicros();
    ClientLineOutcome outcome;
    if (line.answered) {
        // Asked as every question is: a late answer is never taken for another's.
        std::error_code ec;
        outcome.answer = ask(line.text, ec);
        outcome.kind = !ec             ? ClientLineOutcome::Kind::answered
                       : isTimeout(ec) ? ClientLineOutcome::Kind::timedOut
                                       : ClientLineOutcome::Kind::linkLost;
        if (ec) outcome.answer.clear();
    } else {
        sendLine(line.text);
        const std::error_code e = socket_.lastError();
        outcome.kind = e && !isTimeout(e) ? ClientLineOutcome::Kind::linkLost : ClientLineOutcome::Kind::sent;
    }
    clientPacer_.spent(startUs, tickMicros());
    settleClientLine(line, std::move(outcome));
}

void SupplyClientThread::protectionRead() {
    auto& threadSide = ctx_.link->threadSide;
    std::error_code ec;
    threadSide.protectionCondition = parseInteger(ask(scpi::protQuery, ec), condDefault);
    const int32_t value = threadSide.protectionCondition;
    if (value != condDefault) {
        sendLine(scpi::clearStatus);
        statusText_ = "Status flag: " + std::to_string(static_cast<uint32_t>(value));
        showStatus();
    }
}

// Hand the supply back: output off, local control, user outputs off.
void SupplyClientThread::endSequence() {
    statusText_ = "Ending...";
    showStatus();
    sendLine(scpi::farewell);
    std::error_code ec;
    const std::string answer = endingForLoss_ ? recvLineFor(lostFarewellTimeout, ec) : recvLine();
    statusText_ = std::to_string(lastError_) + "\t" + answer;
    showStatus();
    sleepMs(10);
    closeSocket();
}

std::optional<uint16_t> tcpPortNumber(const std::string& portText) {
    const int32_t port = parseInteger(portText, 0);
    if (port < 1 || port > 65535) return std::nullopt;
    return static_cast<uint16_t>(port);
}

std::string invalidPortText(const std::string& portText) { return "Invalid port: " + portText; }

std::shared_ptr<SupplyClientThread> startClientThread(const LinkContext& ctx, const std::string& host,
                                                      const std::string& portText, HandshakeKind kind) {
    auto& link = *ctx.link;
    link.receiveTimeoutMs = 2000;
    auto thread = SupplyClientThread::create(ctx, host, std::move(kind));
    link.clientThread = thread;
    link.supplyPort = parseInteger(portText, 8462);
    thread->start();
    return thread;
}

void stopClientThread(LinkState& link) {
    if (link.clientThread) {
        link.clientThread->terminate();
        link.clientThread.reset();
    }
}

}  // namespace psu
