#include "link/last_gasp.h"

#include <sys/socket.h>
#include <unistd.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "link/scpi_text.h"

namespace psu {

namespace {

// The farewell and its CR LF, in read-only memory before anything can go wrong.
constexpr auto farewellBytes = [] {
    std::array<char, scpi::farewell.size() + 2> bytes{};
    for (std::size_t i = 0; i < scpi::farewell.size(); ++i) bytes[i] = scpi::farewell[i];
    bytes[bytes.size() - 2] = '\r';
    bytes[bytes.size() - 1] = '\n';
    return bytes;
}();

// What a published socket is doing: idle, the farewell sent, or the id of the
// thread whose send is under way.
constexpr int idle = 0;
constexpr int farewellSent = -1;

// An ending connection may overlap a new one; a few slots cover that.
constexpr int slotCount = 8;
std::atomic<int> sockets[slotCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
std::atomic<int> states[slotCount] = {};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

int slotOf(int fd) noexcept {
    if (fd < 0) return -1;
    for (int i = 0; i < slotCount; ++i)
        if (sockets[i].load() == fd) return i;
    return -1;
}

// Takes the socket for the farewell: true for the one caller that does, even when
// two threads crash together. A send under way on another thread is waited for
// (a send lasts one receive time-out at most); one under way on this thread was
// cut short by the crash, and the farewell goes without waiting.
bool claimForFarewell(int slot) noexcept {
    const int self = ::gettid();
    for (int tries = 0; tries < 30000; ++tries) {  // 100 us each: 3 s
        int expected = idle;
        if (states[slot].compare_exchange_strong(expected, farewellSent)) return true;
        if (expected == farewellSent) return false;
        if (expected == self) break;
        const timespec pause{0, 100 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return states[slot].exchange(farewellSent) != farewellSent;
}

// This thread's id, asked of the system once per thread: every send of every
// poll pass is guarded, and the id never changes.
int threadId() noexcept {
    static thread_local const int id = ::gettid();
    return id;
}

}  // namespace

void publishFarewellSocket(int fd) noexcept {
    if (fd < 0) return;
    for (int i = 0; i < slotCount; ++i) {
        int empty = -1;
        // Claimed with a placeholder, so the state is reset before the number shows.
        if (sockets[i].compare_exchange_strong(empty, -2)) {
            states[i].store(idle);
            sockets[i].store(fd);
            return;
        }
    }
    // All slots taken: this connection has no last gasp; its end sequence still runs.
}

void withdrawFarewellSocket(int fd) noexcept {
    const int slot = slotOf(fd);
    if (slot >= 0) sockets[slot].compare_exchange_strong(fd, -1);
}

FarewellSendPermit::FarewellSendPermit(int fd) noexcept : slot_(slotOf(fd)) {
    if (slot_ < 0) return;
    int expected = idle;
    allowed_ = states[slot_].compare_exchange_strong(expected, threadId());
    if (!allowed_) slot_ = -1;
}

FarewellSendPermit::~FarewellSendPermit() {
    if (slot_ < 0) return;
    int expected = threadId();
    states[slot_].compare_exchange_strong(expected, idle);
}

int sendLastGasp() noexcept {
    const int savedErrno = errno;
    int served = 0;
    for (int i = 0; i < slotCount; ++i) {
        const int fd = sockets[i].load();
        if (fd < 0 || !claimForFarewell(i)) continue;
        // One try: a full send buffer or a broken connection leaves nothing to do.
        (void)::send(fd, farewellBytes.data(), farewellBytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)::shutdown(fd, SHUT_WR);
        ++served;
    }
    errno = savedErrno;
    return served;
}

const char* lastGaspBytes() noexcept { return farewellBytes.data(); }
unsigned long lastGaspSize() noexcept { return farewellBytes.size(); }

}  // namespace psu
