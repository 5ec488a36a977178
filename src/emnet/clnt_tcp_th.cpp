/*
 * Runs one connection to the supply on a thread of its own. startClientThread() stores the object
 * in the LinkState and starts it; execute() connects, does the handshake, repeats runPass() until
 * terminated_ is set and then hands the supply back in endSequence(). Each pass takes one command
 * from the link, and poll() shares its readings through exchangeState(). Log text and notices
 * reach the windows through the message port. sendLine() and recvLine() return no error code: they
 * log a failure other than a timeout, and the caller goes on.
 */
#include "emnet/clnt_tcp_th.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "emnet/last_gasp.h"
#include "emnet/scpi_text.h"
#include "psuutil/text_bounds.h"

namespace psu {

using namespace std::chrono_literals;

int64_t tickCount() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The parameter is unsigned char because toupper() is undefined for the negative values a plain
// char may have.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

}  // namespace

// start() calls shared_from_this(), which needs an object already owned by a shared_ptr, so the
// thread is made here and not on the stack.
std::shared_ptr<TClntTcpTh> TClntTcpTh::create(LinkContext ctx, std::string host) {
    return std::shared_ptr<TClntTcpTh>(new TClntTcpTh(std::move(ctx), std::move(host)));
}

// statusText carries the host name from here to execute(), which copies it before the first status
// line overwrites it.
TClntTcpTh::TClntTcpTh(LinkContext ctx, std::string host) : ctx_(std::move(ctx)), statusText(std::move(host)) {}

TClntTcpTh::~TClntTcpTh() { closeSocket(); }

void TClntTcpTh::start() {
    // This reference keeps the object alive while the thread runs, even after stopClientThread()
    // has dropped the link's own. threadStarted() is called before the thread exists, so it cannot
    // run unannounced.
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
void TClntTcpTh::raisePriority() {
    // On Linux the nice value belongs to a thread, so the kernel's thread id limits the change to
    // this one; that is why the thread itself makes the call. The slack is 1 ns because 0 would
    // bring back the default.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, -10);
    (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void TClntTcpTh::showStatus() {
    auto& link = *ctx_.link;
    auto& port = *ctx_.port;
    // A megabyte answer would stall the log for seconds: the window gets a bounded line.
    const std::string line = boundedLogText(statusText);
    // The lambda refers to locals of this function, so it relies on synchronize() returning only
    // after it has run. Text the window has not fetched yet is kept, and the new line goes after
    // it.
    port.synchronize([&link, &port, &line] {
        if (link.pendingStatus.empty())
            link.pendingStatus = line;
        else
            link.pendingStatus += "\r\n" + line;
        port.send(Wnd::Comm, comm::logPendingStatus, 0);
    });
}

void TClntTcpTh::report(const std::string& answer) {
    statusText = answer;
    showStatus();
}

void TClntTcpTh::sendLine(std::string_view command) {
    std::string bytes(command);
    bytes += "\r\n";
    // Nothing goes out after a last-gasp farewell: it reads as the broken pipe it is.
    const FarewellSendPermit permit(socket_.nativeHandle());
    auto ec = permit ? socket_.send(bytes, std::chrono::milliseconds(ctx_.link->recvTimeout.load()))
                     : std::make_error_code(std::errc::broken_pipe);
    // A timeout passes without a word, and the caller does not learn of it. Any other error asks
    // for a disconnect, but this thread goes on until terminated_ is set.
    if (ec && !isTimeout(ec)) {
        statusText = "Send error: " + std::to_string(errorNumber(ec)) + "\t" + ec.message();
        showStatus();
        ctx_.port->post(Wnd::Comm, comm::disconnect, 0);
    }
}

std::string TClntTcpTh::recvLine() {
    std::string answer;
    auto ec = socket_.recvLine(answer, std::chrono::milliseconds(ctx_.link->recvTimeout.load()));
    // A partial line is dropped with the error, so an empty result can mean a timeout, a failure
    // or an empty answer. In contrast to sendLine(), no disconnect is asked for here.
    if (ec) {
        answer.clear();
        if (!isTimeout(ec)) {
            statusText = "Recv error: " + std::to_string(errorNumber(ec)) + "\t" + ec.message();
            showStatus();
        }
    }
    return answer;
}

void TClntTcpTh::execute() {
    // A. Start-up
    const std::string host = statusText;
    // The first pass of the loop logs the host name, unless its command puts other text into
    // pendingLog.
    pendingLog = host;
    statusText = "Starting...";
    showStatus();
    auto ec = socket_.connect(host, std::to_string(ctx_.link->psuPort.load()), connectTimeout);
    if (ec) {
        statusText = "Connection error:" + std::to_string(errorNumber(ec));
        // A name that does not resolve says why beside its number.
        if (isResolverError(ec)) statusText += " " + ec.message();
        showStatus();
        // The thread does not end here: it enters the loop below and stays until terminated_ is
        // set.
        ctx_.port->post(Wnd::Comm, comm::disconnect, 0);
    } else {
        // Published before the first command goes out, so the farewell can reach the supply during
        // the handshake too.
        publishFarewellSocket(socket_.nativeHandle());
        statusText = "Connected...";
        showStatus();
        bool goOn = false;
        try {
            goOn = handshake();
        } catch (...) {
            goOn = false;
        }
        // A refused supply, or an exception in the handshake, skips endSequence(): the socket
        // closes without a farewell.
        if (!goOn) {
            closeSocket();
            return;
        }
    }

    // C. Loop; not entered when the end came during the handshake.
    if (!terminated_) {
        statusText = "Running...";
        showStatus();
        ctx_.link->th.nextSecondTick = static_cast<uint64_t>(tickCount() + 1000);
        mark102 = prevPoll = next100 = tickCount();
        while (!terminated_) runPass();
    }

    endSequence();
}

void TClntTcpTh::closeSocket() {
    // Withdrawn before the close, because the system may give the same descriptor number to
    // something else afterwards. The destructor calls this again after endSequence(), so both
    // steps must bear repeating.
    withdrawFarewellSocket(socket_.nativeHandle());
    socket_.close();
}

// B. Returns false when the supply is not accepted: the thread then ends at once.
// An end request cuts it short at the next step (true: the end sequence then runs),
// so a slow supply is never left in remote control by an ending program.
bool TClntTcpTh::handshake() {
    auto& dev = *ctx_.dev;
    auto& link = *ctx_.link;
    if (terminated_) return true;
    sendLine(scpi::reset);
    sleepMs(500);
    if (terminated_) return true;
    sendLine(scpi::identify);
    // This way out also skips the identity check, remote control and the limits, so limitsKnown is
    // not posted.
    if (!socket_.canRead(500ms)) return true;  // no answer in time: straight to the loop

    std::string answer = recvLine();
    auto& port = *ctx_.port;
    // The text is stored in the same synchronized step that announces it, so the window finds the
    // new value when told.
    port.synchronize([&] {
        dev.psuIdn = answer;
        port.send(Wnd::Comm, comm::showIdentity, comm::identityIdn);
    });
    report(answer);
    // Case does not matter and the word may stand anywhere in the answer. An empty answer, as
    // after a receive error, is refused too.
    if (upper(answer).find("DELTA") == std::string::npos) {
        statusText = "No Delta PSU, exiting...";
        showStatus();
        port.post(Wnd::Comm, comm::disconnect, 0);
        return false;
    }

    if (terminated_) return true;
    sendLine(scpi::pud);
    answer = recvLine();
    port.synchronize([&] {
        dev.psuPud = answer;
        port.send(Wnd::Comm, comm::showIdentity, comm::identityPud);
    });
    report(answer);

    if (terminated_) return true;
    sendLine(scpi::remote);
    report(recvLine());

    if (terminated_) return true;
    sendLine(scpi::serviceEnable);
    sendLine(scpi::protPtr);
    sendLine(scpi::protEnable);
    // Of these four lines only the query has its answer read. Queries and recvLine() calls must
    // stay paired, or a leftover answer is taken for that of the next query.
    sendLine(scpi::errorQuery);
    report(recvLine());

    if (terminated_) return true;
    sendLine(scpi::errorQuery);
    report(recvLine());

    if (terminated_) return true;
    sendLine(scpi::voltMaxQuery);
    answer = recvLine();
    link.th.thVoltMax = parseNumber(answer, limitDefault);
    report(answer);

    if (terminated_) return true;
    sendLine(scpi::currMaxQuery);
    answer = recvLine();
    link.th.thCurrMax = parseNumber(answer, limitDefault);
    report(answer);

    statusText = "Max volt:" + fixed2(link.th.thVoltMax) + " Max_Amp:" + fixed2(link.th.thCurrMax);
    showStatus();
    {
        std::lock_guard<std::mutex> lock(link.exchLock);
        dev.voltMax = link.th.thVoltMax;
        dev.currMax = link.th.thCurrMax;
    }
    port.post(Wnd::Frontp, frontp::limitsKnown, 0);
    return true;
}

void TClntTcpTh::runPass() {
    auto& th = ctx_.link->th;
    takeCommand(*ctx_.link, curCmd, curCmdText);
    sleepMs(1);

    // One second per pass at most, so seconds lost in a long pass are caught up later.
    const auto now = static_cast<uint64_t>(tickCount());
    // With the tick due at 5000 and the time at 7300, this pass and the next two add one second
    // each and move the tick to 8000. It also moves while no sequence runs, so a run's first
    // second may be short.
    if (now >= th.nextSecondTick) {
        if (th.thSeqRunning) ++th.thRunSeconds;
        th.nextSecondTick += 1000;
    }

    switch (curCmd) {
    case cmd::poll:
        poll();
        break;
    case cmd::sendText:
        sendLine(curCmdText);
        break;
    case cmd::recvDiscard:
        (void)recvLine();
        break;
    case cmd::sendAndLog: {
        sendLine(curCmdText);
        std::string answer = recvLine();
        // lastErr is set by poll(), so the number in front is the one the last poll left.
        pendingLog = std::to_string(lastErr) + "\t" + answer;
        break;
    }
    case cmd::detailedOn:
        detailed = true;
        break;
    case cmd::detailedOff:
        detailed = false;
        break;
    case cmd::pulseBurst:
        // Sends 52 commands, on for even i and off for odd, so the burst ends with off at i = 51.
        // It takes at least 520 ms, during which neither terminated_ nor a new command is looked
        // at.
        for (int i = 0; i <= 51; ++i) {
            sendLine(i % 2 ? scpi::outputOff : scpi::outputOn);
            sleepMs(10);
        }
        break;
    case cmd::pulsingOn:
        pulsing = true;
        break;
    case cmd::pulsingOff:
        pulsing = false;
        break;
    case cmd::protRead:
        protectionRead();
        break;
    case cmd::idle:
        sleepMs(10);
        break;
    default:
        break;
    }

    if (!pendingLog.empty()) {
        statusText = pendingLog;
        pendingLog.clear();
        showStatus();
    }
}

// D. Measurement poll.
void TClntTcpTh::poll() {
    auto& link = *ctx_.link;
    auto& th = link.th;
    const int64_t t = tickCount();
    // The phase changes every 600 ms of clock time, whatever the poll rate: t = 1200 gives 0, t =
    // 1800 gives 1. In phase 0 of a running sequence the blinking bits are off, so mask 0x0F with
    // blink mask 0x05 sends 0x0A.
    const int phase = static_cast<int>((t / 600) % 2);
    uint8_t uoutVal = static_cast<uint8_t>(th.thOutMask & 0xFF);
    if (phase == 0 && th.thSeqRunning) uoutVal = static_cast<uint8_t>(th.thOutMask & ~th.thBlinkMask & 0xFF);
    th.thUoutSent = uoutVal;
    ++th.pollPasses;

    sendLine(pollLine(pulsing, phase, uoutVal));
    const std::string answer = recvLine();

    const auto fields = splitFields(answer);
    th.thMeasVolt = parseNumber(fields[0], measDefault);
    th.thMeasCurr = parseNumber(fields[1], measDefault);
    th.thUinpCond = parseInteger(fields[2], condDefault);
    th.thShutCond = parseInteger(fields[3], condDefault);

    if (detailed) {
        // The answer bounded on its own, so the values read from it stay in view.
        pendingLog = std::to_string(lastErr) + " [" + boundedLogText(answer, logEntryLimit / 2) + "] " +
                     fixed2(th.thMeasVolt) + " " + fixed2(th.thMeasCurr) + " " + std::to_string(th.thUinpCond) + " " +
                     std::to_string(th.thShutCond);
    }
    // Stored after the detailed line was built, so that line shows the number of the poll before.
    lastErr = errorNumber(socket_.lastError());
    exchangeState(link, *ctx_.dev);

    // The protection register is not read here: the window is asked to queue that, and
    // protectionRead() runs when cmd::protRead is taken in a later pass.
    if (th.thShutCond & 1) ctx_.port->post(Wnd::Comm, comm::queueProtRead, 0);

    const int64_t d1 = t - mark102;
    const int64_t d2 = t - prevPoll;
    // At most one message per poll, so fast polling does not flood the window. With both marks at
    // 1000, a poll at 1040 posts pollDone with 40 and sets next100 to 1140, one at 1080 posts
    // nothing, and one at 1120 posts measurementReport with 120.
    if (d1 > 100) {
        ctx_.port->post(Wnd::Frontp, frontp::measurementReport, static_cast<int32_t>(d1));
        mark102 = t;
    } else if (next100 < t) {
        if (d2 > 1) ctx_.port->post(Wnd::Frontp, frontp::pollDone, static_cast<int32_t>(d2));
        next100 = t + 100;
    }
    prevPoll = t;
}

void TClntTcpTh::protectionRead() {
    auto& th = ctx_.link->th;
    sendLine(scpi::protQuery);
    th.thProtCond = parseInteger(recvLine(), condDefault);
    const int32_t value = th.thProtCond;
    // Without a usable value the status is not cleared, so flags nobody has read stay in the
    // supply.
    if (value != condDefault) {
        sendLine(scpi::clearStatus);
        // The cast shows the bits as an unsigned number: -2 appears as 4294967294.
        statusText = "Status flag: " + std::to_string(static_cast<uint32_t>(value));
        showStatus();
    }
}

// E. Hand the supply back: output off, local control, user outputs off.
void TClntTcpTh::endSequence() {
    statusText = "Ending...";
    showStatus();
    sendLine(scpi::farewell);
    // Waiting for the answer, at most recvTimeout, gives the supply time to act on the farewell
    // before the socket closes.
    const std::string answer = recvLine();
    statusText = std::to_string(lastErr) + "\t" + answer;
    showStatus();
    sleepMs(10);
    closeSocket();
}

std::optional<uint16_t> tcpPortNumber(const std::string& portText) {
    const int32_t port = parseInteger(portText, 0);
    // The default 0 lies outside the range, so text that falls back to it is refused like a typed
    // 0. The check must precede the cast, which would turn 65536 into 0.
    if (port < 1 || port > 65535) return std::nullopt;
    return static_cast<uint16_t>(port);
}

std::string invalidPortText(const std::string& portText) { return "Invalid port: " + portText; }

std::shared_ptr<TClntTcpTh> startClientThread(const LinkContext& ctx, const std::string& host,
                                              const std::string& portText) {
    auto& link = *ctx.link;
    // The timeout and the port must be set before start(), because the new thread reads both from
    // the link. An earlier thread is not told to end here; stopClientThread() does that.
    link.recvTimeout = 2000;
    auto thread = TClntTcpTh::create(ctx, host);
    link.clntThread = thread;
    link.psuPort = parseInteger(portText, 8462);
    thread->start();
    return thread;
}

void stopClientThread(LinkState& link) {
    // Only asks for the end and does not wait: the thread still runs its end sequence on its own
    // reference. A second call finds no thread and does nothing.
    if (link.clntThread) {
        link.clntThread->terminate();
        link.clntThread.reset();
    }
}

}  // namespace psu
