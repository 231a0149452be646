// Fault injection: arms a failure for the n-th next call of one operation.
#pragma once

#include <atomic>
#include <cstddef>

namespace win32 {

class FaultCountdown {
public:
    void arm(int nth) { remaining_ = nth > 0 ? nth : 0; }
    void disarm() { remaining_ = 0; }

    // Counts one call; true when this is the call that must fail.
    bool shouldFail() {
        ++calls_;
        int current = remaining_.load();
        while (current > 0) {
            if (remaining_.compare_exchange_weak(current, current - 1)) {
                return current == 1;
            }
        }
        return false;
    }

    // Calls counted since the start of the process.
    std::size_t calls() const { return calls_.load(); }

private:
    std::atomic<int> remaining_{0};
    std::atomic<std::size_t> calls_{0};
};

} // namespace win32
