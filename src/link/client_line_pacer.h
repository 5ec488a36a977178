#pragma once
// How much of the link's time the lines of script clients may take, so that they
// never crowd out the polls: a client line goes in the same pass as a poll (after
// it the pass polls as usual), and client lines together get at most `share` of
// the time. The time they took is paid for with credit that grows with the time
// that passes, up to a small burst, so a lone query goes out at once while two
// busy clients cannot slow the polls by more than that share. Pure: the caller
// gives the times (microseconds).

#include <algorithm>
#include <cstdint>

namespace psu {

class ClientLinePacer {
public:
    static constexpr double share = 0.07;     // of the link's time, at most
    static constexpr int64_t burstUs = 4000;  // credit saved up while the clients are quiet
    static constexpr int64_t startCreditUs = 1000;

    explicit ClientLinePacer(int64_t nowUs = 0) : lastUs_(nowUs) {}

    // Whether a client line may go in the pass that begins at nowUs.
    bool mayTake(int64_t nowUs) {
        earn(nowUs);
        return creditUs_ > 0;
    }
    // A client line took the link from startUs to endUs.
    void spent(int64_t startUs, int64_t endUs) {
        earn(endUs);
        creditUs_ -= std::max<int64_t>(0, endUs - startUs);
    }
    double creditUs() const { return creditUs_; }

private:
    void earn(int64_t nowUs) {
        if (nowUs > lastUs_) creditUs_ = std::min<double>(burstUs, creditUs_ + share * double(nowUs - lastUs_));
        lastUs_ = std::max(lastUs_, nowUs);
    }

    int64_t lastUs_ = 0;
    double creditUs_ = startCreditUs;
};

}  // namespace psu
