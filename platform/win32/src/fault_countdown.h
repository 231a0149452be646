// Fault injection: arms a failure for the n-th next call of one operation.
#pragma once

#include <atomic>

namespace win32 {

class FaultCountdown {
public:
    void arm(int nth) { remaining_ = nth > 0 ? nth : 0; }
    void disarm() { remaining_ = 0; }

    // Counts one call; true when this is the call that must fail.
    bool shouldFail() {
        int current = remaining_.load();
        while (current > 0) {
            if (remaining_.compare_exchange_weak(current, current - 1)) {
                return current == 1;
            }
        }
        return false;
    }

private:
    std::atomic<int> remaining_{0};
};

} // namespace win32
